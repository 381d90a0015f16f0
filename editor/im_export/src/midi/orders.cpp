#include "velmora/im_export/midi/orders.hpp"

#include <algorithm>

#include "velmora/score/orderings.hpp"

namespace velmora::im_export::midi {

std::vector<LyricEvent> lyric_order(std::span<const LyricEvent> events) {
    std::vector<LyricEvent> ordered(events.begin(), events.end());
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const LyricEvent& a, const LyricEvent& b) { return a.tick < b.tick; });
    return ordered;
}

std::vector<std::size_t> note_match_order(std::span<const score::Note> notes) {
    std::vector<const score::Note*> refs;
    refs.reserve(notes.size());
    for (const score::Note& note : notes) {
        refs.push_back(&note);
    }
    score::sort_note_refs_by_time(refs);
    std::vector<std::size_t> order;
    order.reserve(refs.size());
    for (const score::Note* note : refs) {
        order.push_back(static_cast<std::size_t>(note - notes.data()));
    }
    return order;
}

std::vector<score::NoteId> slur_walk_order(const score::ScoreDocument& document,
                                           score::MidiChannel channel) {
    std::vector<score::NoteId> ids;
    for (const score::Note& note : document.notes) {
        if (note.channel == channel) {
            ids.push_back(note.id);
        }
    }
    score::sort_ids_by_slot(document.notes, ids);
    return ids;
}

}  // namespace velmora::im_export::midi
