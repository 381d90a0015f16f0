#pragma once

// What a MIDI file written by another program sounds, and what a
// document's notes sound, to compare the two.

#include <algorithm>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "velmora/im_export/midi/smf.hpp"
#include "velmora/score/document.hpp"

namespace velmora::im_export::testing {

// (start at 480 per quarter, key) per note, sorted.
using Onsets = std::vector<std::pair<std::uint64_t, int>>;

// A tick at `ppq` per quarter as one at 480, halves up.
inline std::uint64_t at_480(std::uint64_t tick, std::uint64_t ppq) {
    ppq = std::max<std::uint64_t>(ppq, 1);
    return (tick * 480 + ppq / 2) / ppq;
}

// Every Note On with a velocity, over all tracks and channels; none for a
// file that cannot be read or has SMPTE timing.
inline Onsets sounded(std::span<const std::uint8_t> bytes) {
    auto file = midi::read_smf(bytes);
    if (!file || file->smpte()) {
        return {};
    }
    Onsets notes;
    for (const std::vector<midi::SmfEvent>& track : file->tracks) {
        std::uint64_t tick = 0;
        for (const midi::SmfEvent& event : track) {
            tick += event.delta;
            if ((event.status & 0xF0) == 0x90 && event.data2 > 0) {
                notes.emplace_back(at_480(tick, file->division), event.data1);
            }
        }
    }
    std::ranges::sort(notes);
    return notes;
}

// The document's notes as a player sounds them, whatever their channels and
// lengths.
inline Onsets onsets(const score::ScoreDocument& doc) {
    Onsets out;
    out.reserve(doc.notes.size());
    for (const score::Note& n : doc.notes) {
        out.emplace_back(at_480(n.start_tick, doc.ppq), n.midi);
    }
    std::ranges::sort(out);
    return out;
}

}  // namespace velmora::im_export::testing
