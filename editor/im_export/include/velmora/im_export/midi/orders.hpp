#pragma once

// The orders in which the MIDI import matches lyrics to notes and the slur
// inference walks a channel. Every sort is stable: equal keys keep the order
// they were given in.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "velmora/score/document.hpp"

namespace velmora::im_export::midi {

// A lyric token collected from the file.
struct LyricEvent {
    std::uint32_t tick = 0;
    std::string text;

    bool operator==(const LyricEvent&) const = default;
};

// The lyrics by tick; lyrics of one tick keep their file order.
std::vector<LyricEvent> lyric_order(std::span<const LyricEvent> events);
// The positions of `events` in that order.
std::vector<std::size_t> lyric_positions(std::span<const LyricEvent> events);

// Positions 0 to n-1 of `notes` by (start, channel, key, id): the order in
// which each matching pass scans the notes.
std::vector<std::size_t> note_match_order(std::span<const score::Note> notes);
// A note's position in `notes` with its span.
struct MatchSpan {
    std::size_t position = 0;
    std::uint32_t start = 0;
    std::uint32_t end = 0;
};
// The notes in that order with their spans, read in one pass.
std::vector<MatchSpan> note_match_spans(std::span<const score::Note> notes);

// The ids of one channel's notes by (start, id): the walk of the melisma
// slur inference.
std::vector<score::NoteId> slur_walk_order(const score::ScoreDocument& document,
                                           score::MidiChannel channel);

}  // namespace velmora::im_export::midi
