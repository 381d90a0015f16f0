#pragma once

// The events a MIDI export writes, in the order it writes them. Tempo
// microseconds, velocities, value limits and bytes are the writer's.

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "velmora/score/document.hpp"

namespace velmora::im_export::midi {

namespace export_event {
struct Tempo {
    double bpm = 0.0;
    bool operator==(const Tempo&) const = default;
};
// The document's meter as it stands.
struct TimeSignature {
    std::uint32_t beats = 0;
    std::uint32_t beat_type = 0;
    bool operator==(const TimeSignature&) const = default;
};
struct NoteOn {
    score::MidiChannel channel;
    std::uint8_t key = 0;
    bool operator==(const NoteOn&) const = default;
};
struct NoteOff {
    score::MidiChannel channel;
    std::uint8_t key = 0;
    bool operator==(const NoteOff&) const = default;
};
// A note's lyric, "+", "-" and the empty lyric included.
struct Lyric {
    std::string text;
    bool operator==(const Lyric&) const = default;
};
}  // namespace export_event

using ExportEvent = std::variant<export_event::Tempo, export_event::TimeSignature,
                                 export_event::NoteOn, export_event::NoteOff, export_event::Lyric>;

struct TimedExportEvent {
    std::uint32_t tick = 0;
    ExportEvent event;

    bool operator==(const TimedExportEvent&) const = default;
};

// Collected as: a tempo event per point of the normalised tempo map with a
// finite bpm above 0, then the time signature at tick 0, then per note in
// note order (channel, start, key, id) its note-on at the start, its
// note-off at the end and, when it has a lyric, the lyric at the start; then
// stably sorted by tick. So at one tick tempo comes before the time
// signature, a lyric after its note-on, and a note ending where the next
// note of its channel starts is switched off before that note is switched
// on, however the document's list is ordered. The document is not changed.
std::vector<TimedExportEvent> collect_export_events(const score::ScoreDocument& document);

// The same events for a file of one track per channel: the first track's
// tempo events and time signature, and one channel's notes and their
// lyrics, each list stably sorted by tick.
std::vector<TimedExportEvent> collect_conductor_events(const score::ScoreDocument& document);
std::vector<TimedExportEvent> collect_channel_events(const score::ScoreDocument& document,
                                                     score::MidiChannel channel);

}  // namespace velmora::im_export::midi
