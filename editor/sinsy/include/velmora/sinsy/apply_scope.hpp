#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "velmora/score/document.hpp"
#include "velmora/score/note.hpp"
#include "velmora/sinsy/phone_event.hpp"

// Which notes a phone-plan edit applies to, and which phone boundaries a
// timing edit applies to, starting from the note or phone being edited.
namespace velmora::sinsy::apply_scope {

// How far an edit reaches.
enum class ApplyScope : std::uint8_t {
    Focused,  // the focused note or phone only
    Same,     // every note of its channel sung with the same lyric
};

// "Focused" or "Same", the toggle's label.
std::string_view label(ApplyScope scope);

// The labels of the option boxes, and of the box that is always ticked and
// disabled: the plan options' phrase, and the timing options' phrase and
// phone.
inline constexpr std::string_view kLeftPhraseLabel = "Left phrase";
inline constexpr std::string_view kRightPhraseLabel = "Right phrase";
inline constexpr std::string_view kDurationLabel = "Duration";
inline constexpr std::string_view kPlanForcedLabel = "Phrase (forced)";
inline constexpr std::string_view kTimingForcedLabel = "Phrase + phone (forced)";

// The user's apply options, passed by value. Under `Same` each set flag adds
// a condition on a target; under `Focused` the flags are kept but unused.
struct ApplyOptions {
    ApplyScope scope = ApplyScope::Focused;
    bool left_phrase = false;   // the note before has the focused note's left lyric
    bool right_phrase = false;  // the note after has the focused note's right lyric
    bool duration = false;      // as many ticks long as the focused note

    bool operator==(const ApplyOptions&) const = default;
};
static_assert(sizeof(ApplyOptions) == 4);

// One phone boundary a timing edit applies to: a note's boundary segment.
struct PhoneTarget {
    score::NoteId note_id;
    std::uint64_t source_index = 0;

    bool operator==(const PhoneTarget&) const = default;
};

// The note an owner text names: "n", an optional "+", then one or more ASCII
// digits forming an unsigned 64-bit number (leading zeros allowed). None for
// anything else: "n" or "n+" alone, a "-" sign, another character, a number
// that overflows.
std::optional<score::NoteId> parse_note_id(std::string_view owner);

// The notes a phone-plan edit of the focused note applies to, in channel
// order (start tick, then id). A note's lyric is its `lyric` trimmed of white
// space; a missing or blank one is none, and never matches. Under `Same`,
// the notes of the focused note's channel with its lyric and, for each set
// flag, the same lyric before (none at the channel's start, two nones
// matching), the same lyric after, and the same length (end − start, 0 when
// negative). The focused note is the first of the document with its id;
// without one, under `Focused`, or with no lyric, the result is the focused
// id alone. Never empty.
std::vector<score::NoteId> note_apply_targets(const score::ScoreDocument& document,
                                              score::NoteId focused, ApplyOptions options);

// The phone boundaries a timing edit of one phone applies to, in event order.
// The focused phone is the first event of `note_id` (its owner read by
// `parse_note_id`) at `source_index`. Under `Same`: every event of a note of
// `note_apply_targets` with the focused phone's segment, phone text and role.
// Under `Focused`, without events, or without the focused phone, the result
// is the focused boundary alone. Never empty.
std::vector<PhoneTarget> phone_apply_targets(const score::ScoreDocument& document,
                                             std::span<const PhoneEvent> events,
                                             score::NoteId note_id, std::uint64_t source_index,
                                             ApplyOptions options);

}  // namespace velmora::sinsy::apply_scope
