#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velmora/score/language_id.hpp"
#include "velmora/score/pitch.hpp"

namespace velmora::score {

// The identity of a note within its document, handed out from the
// document's `next_id`. Ordered by its number.
struct NoteId {
    std::uint64_t value = 0;

    auto operator<=>(const NoteId&) const = default;
};

// "NoteId(5)", for diagnostic output only.
std::string debug_text(NoteId id);
// "n5": how the phone-planning records name a note.
std::string planning_text(NoteId id);

// A voice channel, 0 to 15. Readers keep whatever number a file holds (the
// document's normalisation caps note channels later); `make` caps.
struct MidiChannel {
    std::uint8_t value = 0;

    // The channel of that number, or 15 for anything above 15.
    static MidiChannel make(std::uint8_t number);
    // "Ch 1" for channel 0 … "Ch 16" for channel 15.
    std::string label() const;

    auto operator<=>(const MidiChannel&) const = default;
};

// The one track id of a voice channel, which its stem, its previews, its
// bake band and its stored track definition all go by: "voice-1" for
// channel 0 … "voice-16" for channel 15, and "voice-1" for a channel
// outside 0 to 15.
[[nodiscard]] std::string voice_track_id(MidiChannel channel);

// The track id under which a project stores the score document itself,
// beside the voices' definitions.
inline constexpr std::string_view kScoreTrackId = "__score__";

// A note's slur mark: it opens (`Start`) or closes (`Stop`) a slur.
enum class SlurEdge : std::uint8_t { Start, Stop };

// One sung note. Fields in declared order: the order of the stored RON form
// and of the JSON array form.
struct Note {
    NoteId id;
    std::uint32_t start_tick = 0;
    std::uint32_t end_tick = 0;  // the next note of the channel may start here
    std::uint8_t midi = 0;
    MidiChannel channel;
    // No lyric and an empty lyric differ. "+" or "-" continues the previous
    // syllable.
    std::optional<std::string> lyric;
    // Comma-separated phones chosen in place of the planned ones.
    std::optional<std::string> phoneme_override;
    std::optional<LanguageId> language_override;
    // Added to the offset of the note's first phone segment.
    std::int32_t timing_nudge_ticks = 0;
    // Entry i shifts the start of phone segment i, in ticks.
    std::vector<std::int32_t> timing_boundary_offsets;
    std::optional<SlurEdge> slur;
    bool breath = false;
    bool accent = false;
    bool staccato = false;
    std::optional<std::string> dynamic;
    PitchExpression pitch_expression;

    // A nudge or any boundary offset other than 0.
    bool has_timing_edits() const;
    // Stores the offset of one boundary, extending the list with zeros as
    // needed, then drops trailing zeros ([3, 0, 5] with 0 at 2 gives [3]).
    void set_boundary_offset(std::size_t index, std::int32_t offset);

    bool operator==(const Note&) const = default;
};

}  // namespace velmora::score
