#pragma once

// A score document written as a Standard MIDI File: tempo, one time
// signature, a Note On and a Note Off per note and the lyrics as Lyric
// events; of format 0 with one track when the notes are on one channel,
// else of format 1 with a track per channel, so each voice keeps its own
// words. Nothing else of the document is written.

#include <cstdint>
#include <expected>
#include <vector>

#include "velmora/im_export/midi/smf_writer.hpp"
#include "velmora/score/document.hpp"

namespace velmora::im_export::midi {

// The largest ticks per quarter note the division holds.
inline constexpr std::uint32_t max_midi_division = 32767;

// With the notes on at most one channel: the header "MThd", 6, format 0,
// one track, the division min(ppq, 32767); then the track of
// `collect_export_events` with deltas, closed by End of Track at delta 0.
// With notes on several channels: format 1, a first track of the document's
// name (Track Name at tick 0) and `collect_conductor_events`, then a track
// of `collect_channel_events` per channel in use, in channel order, each
// closed the same way. The events:
//  - Set Tempo: 60000000 / bpm rounded half away from zero, within 1 …
//    16777215;
//  - Time Signature: the beats (0 read as 1, at most 255), the power
//    log2(beat type) rounded half away from zero (0 read as 1) within 0 … 5,
//    24 clocks a click, 8 thirty-seconds a quarter;
//  - Note On at velocity 100 and Note Off (8n) at velocity 0, the channel at
//    most 15, the key at most 127;
//  - Lyric: the lyric's bytes as they are, an empty one too.
// Above 32767 ppq every tick is scaled by 32767 / ppq, halves up, so the
// file plays at the document's tempo; a note left without length keeps one
// tick. Fails only as the track encoding does.
[[nodiscard]] std::expected<std::vector<std::uint8_t>, SmfWriteError> export_midi(
    const score::ScoreDocument& document);

}  // namespace velmora::im_export::midi
