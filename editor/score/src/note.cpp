/*
 * Builds the text forms of note ids and channels, limits channel numbers to 0..15, and stores a
 * note's boundary offsets without trailing zeros.
 */
#include "velmora/score/note.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <string>

namespace velmora::score {

std::string debug_text(NoteId id) {
    return fmt::format("NoteId({})", id.value);
}

std::string planning_text(NoteId id) {
    return fmt::format("n{}", id.value);
}

MidiChannel MidiChannel::make(std::uint8_t number) {
    return MidiChannel{std::min<std::uint8_t>(number, 15)};
}

std::string MidiChannel::label() const {
    return "Ch " + std::to_string(static_cast<unsigned>(value) + 1);
}

// Track numbers count from 1: channel 0 gives "voice-1" and 15 gives "voice-16". A value above 15
// falls back to "voice-1".
std::string voice_track_id(MidiChannel channel) {
    const unsigned number = channel.value <= 15 ? static_cast<unsigned>(channel.value) + 1 : 1;
    return "voice-" + std::to_string(number);
}

bool Note::has_timing_edits() const {
    return timing_nudge_ticks != 0 ||
           std::ranges::any_of(timing_boundary_offsets, [](std::int32_t o) { return o != 0; });
}

// Gaps are filled with zeros and trailing zeros are dropped. On an empty list, setting index 2 to
// 5 gives {0, 0, 5}; setting it back to 0 empties the list.
void Note::set_boundary_offset(std::size_t index, std::int32_t offset) {
    if (index >= timing_boundary_offsets.size()) {
        timing_boundary_offsets.resize(index + 1, 0);
    }
    timing_boundary_offsets[index] = offset;
    while (!timing_boundary_offsets.empty() && timing_boundary_offsets.back() == 0) {
        timing_boundary_offsets.pop_back();
    }
}

}  // namespace velmora::score
