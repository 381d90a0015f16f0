#include "velmora/im_export/midi/export_events.hpp"

#include <algorithm>
#include <cstddef>
#include <utility>

#include "velmora/score/orderings.hpp"
#include "velmora/score/tempo_map.hpp"

namespace velmora::im_export::midi {

std::vector<TimedExportEvent> collect_export_events(const score::ScoreDocument& document) {
    std::vector<const score::Note*> notes;
    notes.reserve(document.notes.size());
    for (const score::Note& note : document.notes) {
        notes.push_back(&note);
    }
    score::sort_note_refs(notes);

    const std::vector<language::TempoPoint> tempo =
        score::tempo_map::normalize_tempo_map(document.tempo_map);
    // Each event is made in its place (no braced temporary moved in): GCC 12
    // at -O3 warns falsely on moving a temporary's variant.
    std::vector<TimedExportEvent> events;
    events.reserve(tempo.size() + 1 + 3 * notes.size());
    for (const language::TempoPoint& point : tempo) {
        if (score::tempo_map::bpm_is_valid(point.bpm)) {
            events.emplace_back(point.tick, export_event::Tempo{point.bpm});
        }
    }
    events.emplace_back(0U,
                        export_event::TimeSignature{document.time_beats, document.time_beat_type});
    for (const score::Note* note : notes) {
        events.emplace_back(note->start_tick, export_event::NoteOn{note->channel, note->midi});
        events.emplace_back(note->end_tick, export_event::NoteOff{note->channel, note->midi});
        if (note->lyric) {
            events.emplace_back(note->start_tick, export_event::Lyric{*note->lyric});
        }
    }
    std::stable_sort(
        events.begin(), events.end(),
        [](const TimedExportEvent& a, const TimedExportEvent& b) { return a.tick < b.tick; });
    return events;
}

}  // namespace velmora::im_export::midi
