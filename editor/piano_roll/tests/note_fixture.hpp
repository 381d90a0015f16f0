#pragma once

#include <cstdint>

#include "velmora/score/note.hpp"

namespace velmora::piano_roll::testing {

// A note of the tests: its id, span, key and channel.
inline score::Note note(std::uint64_t id, std::uint32_t start, std::uint32_t end,
                        std::uint8_t key = 60, std::uint8_t channel = 0) {
    score::Note n;
    n.id = score::NoteId{id};
    n.start_tick = start;
    n.end_tick = end;
    n.midi = key;
    n.channel = score::MidiChannel{channel};
    return n;
}

}  // namespace velmora::piano_roll::testing
