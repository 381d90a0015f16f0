/*
 * Replaces one channel's notes with those an imported score has on the same channel, takes over
 * its timebase, time signature and cast, and makes the channel active. The check for enough note
 * ids comes before any change, so a refusal leaves the document untouched.
 */
#include <algorithm>
#include <cstdint>
#include <limits>
#include <vector>

#include "velmora/app/velmora_app.hpp"
#include "velmora/score/fresh_ids.hpp"

namespace velmora::app {

bool VelmoraApp::replace_imported_channel(score::MidiChannel channel,
                                          const workers::DocumentSnapshot& imported) {
    const auto count = static_cast<std::uint64_t>(
        std::ranges::count(imported->notes, channel, &score::Note::channel));
    if (!score::fresh_ids_left(document->next_id, count)) {
        return false;
    }
    score::ScoreDocument& doc = make_document_unique();
    std::erase_if(doc.notes, [&](const score::Note& n) { return n.channel == channel; });
    // The imported notes already use this timebase, so they are added only after it is set.
    doc.replace_timebase_preserving_wall(imported->ppq, imported->tempo_map);
    doc.time_beats = imported->time_beats;
    doc.time_beat_type = imported->time_beat_type;
    if (!imported->casts.empty()) {
        // With four imported casts channel 3 takes the fourth; with a single one it falls back to
        // the first.
        const std::size_t index = channel.value < imported->casts.size() ? channel.value : 0;
        doc.cast_mut(channel) = imported->casts[index];
    }
    for (const score::Note& source : imported->notes) {
        if (source.channel != channel) {
            continue;
        }
        score::Note note = source;
        note.id = score::NoteId{doc.next_id};
        note.channel = channel;
        // At the largest value the counter stays put instead of wrapping round to 0.
        if (doc.next_id != std::numeric_limits<std::uint64_t>::max()) {
            ++doc.next_id;
        }
        doc.notes.push_back(std::move(note));
    }
    doc.active_channel = channel;
    doc.sort_notes();
    return true;
}

}  // namespace velmora::app
