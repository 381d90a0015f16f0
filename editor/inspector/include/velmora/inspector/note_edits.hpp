#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "velmora/score/document.hpp"
#include "velmora/score/note.hpp"

namespace velmora::inspector {

// The note blocks' edits. Each reads the values shown from the copy of the
// note the panel took at the start of its note section and writes the live
// note found by id; a note no longer found is skipped and reports no change.

// What choosing a channel in the channel row did.
enum class ChannelMove : std::uint8_t {
    Unchanged,   // the note's own channel, or the note is gone
    Moved,       // the note now lies on the chosen channel
    NoFreeSlot,  // the chosen channel has no free span for the note
};

// Moves the note onto `target` into the span `ScoreDocument::fit_interval`
// finds there for its start and end, ignoring the note itself (the span may
// be shorter or later). The notes are not re-sorted.
[[nodiscard]] ChannelMove move_to_channel(score::ScoreDocument& document, const score::Note& shown,
                                          score::MidiChannel target);

// "Slur": slurs the selected notes, ids ascending. Always a change.
[[nodiscard]] bool slur_selected(score::ScoreDocument& document,
                                 const std::set<score::NoteId>& selection);
// "Clear slurs": removes the slur mark of every selected note. Always a
// change, also when no note had a mark.
[[nodiscard]] bool clear_selected_slurs(score::ScoreDocument& document,
                                        const std::set<score::NoteId>& selection);

// A note's articulation flags.
enum class NoteFlag : std::uint8_t { Breath, Accent, Staccato };

// "Breath" and "Accent" of the multi-selection: switches the flag on (never
// off) on every selected note; a change when at least one note exists.
[[nodiscard]] bool switch_on_selected(score::ScoreDocument& document,
                                      const std::set<score::NoteId>& selection, NoteFlag flag);
// An articulation check box that changed: writes its value; a change when the
// note exists.
[[nodiscard]] bool set_flag(score::ScoreDocument& document, score::NoteId id, NoteFlag flag,
                            bool value);
// "None", "Start" or "Stop": writes the slur mark; a change when the note
// exists, also when the mark already had that value.
[[nodiscard]] bool set_slur_mark(score::ScoreDocument& document, score::NoteId id,
                                 std::optional<score::SlurEdge> mark);
// The "dyn" combo's choice (none for "— inherit"): a change only when it
// differs from the note's dynamic (no dynamic and "— inherit" are equal).
[[nodiscard]] bool set_dynamic(score::ScoreDocument& document, score::NoteId id,
                               std::optional<std::string_view> dynamic);

// The dynamic choices after "— inherit", in menu order; the text shown is
// the value stored.
inline constexpr std::string_view kInheritDynamic = "— inherit";
inline constexpr std::array<std::string_view, 6> kDynamics{"pp", "p", "mp", "mf", "f", "ff"};

// The "dyn" combo's closed text: the note's dynamic, or "— inherit" without
// one (or with an empty one).
[[nodiscard]] std::string_view dynamic_text(const std::optional<std::string>& dynamic);
// The weak slur mark: "start", "stop" or "none".
[[nodiscard]] std::string_view slur_mark_text(std::optional<score::SlurEdge> mark);

}  // namespace velmora::inspector
