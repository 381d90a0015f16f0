/*
 * Flattens a score document into lists of timed events for the track encoder. The three collectors
 * share two helpers, one for tempo and meter and one for notes with their lyrics, and each ends by
 * sorting on the tick. Because that sort is stable, the order in which the helpers add events
 * decides the order within a tick. In the combined list, tempo and meter therefore come before
 * notes at the same tick.
 */
#include "velmora/im_export/midi/export_events.hpp"

#include <algorithm>
#include <cstddef>
#include <optional>
#include <utility>

#include "velmora/score/orderings.hpp"
#include "velmora/score/tempo_map.hpp"

namespace velmora::im_export::midi {

namespace {

void sort_by_tick(std::vector<TimedExportEvent>& events) {
    // Only ticks are compared; a plain sort could shuffle events of one tick, such as a note's
    // start and its lyric.
    std::stable_sort(
        events.begin(), events.end(),
        [](const TimedExportEvent& a, const TimedExportEvent& b) { return a.tick < b.tick; });
}

// Each event is made in its place (no braced temporary moved in): GCC 12
// at -O3 warns falsely on moving a temporary's variant.
void add_conductor_events(const score::ScoreDocument& document,
                          std::vector<TimedExportEvent>& events) {
    for (const language::TempoPoint& point :
         score::tempo_map::normalize_tempo_map(document.tempo_map)) {
        // Points whose tempo is not valid are left out, which also keeps them from the division by
        // bpm in the encoder.
        if (score::tempo_map::bpm_is_valid(point.bpm)) {
            events.emplace_back(point.tick, export_event::Tempo{point.bpm});
        }
    }
    events.emplace_back(0U,
                        export_event::TimeSignature{document.time_beats, document.time_beat_type});
}

// The notes on `channel`, or every note, in note order.
void add_note_events(const score::ScoreDocument& document,
                     std::optional<score::MidiChannel> channel,
                     std::vector<TimedExportEvent>& events) {
    std::vector<const score::Note*> notes;
    notes.reserve(document.notes.size());
    for (const score::Note& note : document.notes) {
        if (!channel || note.channel == *channel) {
            notes.push_back(&note);
        }
    }
    // Pointers are sorted, so the document's own notes are neither copied nor reordered.
    score::sort_note_refs(notes);
    for (const score::Note* note : notes) {
        // A note's end is added before the events of the notes after it. When one note ends at
        // tick 480 and the next in this order starts there, the stable sort keeps the Note Off
        // ahead of the Note On.
        events.emplace_back(note->start_tick, export_event::NoteOn{note->channel, note->midi});
        events.emplace_back(note->end_tick, export_event::NoteOff{note->channel, note->midi});
        if (note->lyric) {
            events.emplace_back(note->start_tick, export_event::Lyric{*note->lyric});
        }
    }
}

}  // namespace

std::vector<TimedExportEvent> collect_export_events(const score::ScoreDocument& document) {
    std::vector<TimedExportEvent> events;
    // Room for the tempo points, one meter and up to three events per note: start, end and lyric.
    events.reserve(document.tempo_map.size() + 1 + 3 * document.notes.size());
    add_conductor_events(document, events);
    add_note_events(document, std::nullopt, events);
    sort_by_tick(events);
    return events;
}

std::vector<TimedExportEvent> collect_conductor_events(const score::ScoreDocument& document) {
    std::vector<TimedExportEvent> events;
    events.reserve(document.tempo_map.size() + 1);
    add_conductor_events(document, events);
    sort_by_tick(events);
    return events;
}

std::vector<TimedExportEvent> collect_channel_events(const score::ScoreDocument& document,
                                                     score::MidiChannel channel) {
    std::vector<TimedExportEvent> events;
    add_note_events(document, channel, events);
    sort_by_tick(events);
    return events;
}

}  // namespace velmora::im_export::midi
