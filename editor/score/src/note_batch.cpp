/*
 * Adds a series of notes to a document while keeping each channel's occupied spans and the ids in
 * use at hand, so a new note is fitted without scanning the whole note list. The constructor loads
 * both from the existing notes, and each added note is recorded in them. Changes made to the
 * document's notes by other means during the batch are not seen. New notes go to the end of the
 * list, so `finish` has to run afterwards to restore the note order.
 */
#include "velmora/score/note_batch.hpp"

#include <algorithm>
#include <cstddef>
#include <limits>

namespace velmora::score {

NoteBatch::NoteBatch(ScoreDocument& document) : document_(document) {
    for (const Note& note : document_.notes) {
        channels_[note.channel.value].insert(OccupiedSpan{note.start_tick, note.end_tick});
        taken_ids_.insert(note.id.value);
    }
}

// With spans 0..10, 8..20 and 30..40, a request for 5..35 moves its start to 10, then to 20, and
// is cut at 30, giving 20..30.
std::optional<OccupiedSpan> NoteBatch::Channel::fit(std::uint32_t start, std::uint32_t end) const {
    if (start >= end) {
        return std::nullopt;
    }
    // Spans starting at or before the current start push it to their end;
    // they form a prefix of the spans, which grows as the start moves.
    const auto starts_after = [&](std::uint32_t tick) {
        return static_cast<std::size_t>(
            std::ranges::upper_bound(spans, tick, {}, &OccupiedSpan::start) - spans.begin());
    };
    std::uint32_t current = start;
    std::size_t walked = 0;
    for (;;) {
        const std::size_t reached = starts_after(current);
        if (reached <= walked) {
            break;
        }
        current = std::max(current, max_end[reached - 1]);
        walked = reached;
    }
    if (current >= end) {
        return std::nullopt;
    }
    if (walked < spans.size() && spans[walked].start < end) {
        end = spans[walked].start;
    }
    return OccupiedSpan{current, end};
}

// Equal starts keep insertion order. Entries of `max_end` before the new span still hold, so the
// running maximum is rebuilt only from its index on.
void NoteBatch::Channel::insert(OccupiedSpan span) {
    const auto at = std::ranges::upper_bound(spans, span.start, {}, &OccupiedSpan::start);
    const auto index = static_cast<std::size_t>(at - spans.begin());
    spans.insert(at, span);
    max_end.resize(spans.size());
    std::uint32_t latest = index == 0 ? 0 : max_end[index - 1];
    for (std::size_t i = index; i < spans.size(); ++i) {
        latest = std::max(latest, spans[i].end);
        max_end[i] = latest;
    }
}

Note* NoteBatch::add_note_on_channel(std::uint32_t start, std::uint32_t end, std::uint8_t key,
                                     MidiChannel channel) {
    // An end not after the start becomes start + 1, wrapping at the last tick.
    const std::uint32_t raised = end > start ? end : static_cast<std::uint32_t>(start + 1U);
    // Both refusals, no room and an id already taken, come before any change to the document or
    // the recorded spans. At the last tick `raised` wraps to 0, which `fit` refuses.
    Channel& space = channels_[channel.value];
    const std::optional<OccupiedSpan> span = space.fit(start, raised);
    if (!span) {
        return nullptr;
    }
    const std::uint64_t id = document_.next_id;
    if (taken_ids_.contains(id)) {
        return nullptr;
    }
    if (document_.next_id != std::numeric_limits<std::uint64_t>::max()) {
        ++document_.next_id;
    }
    taken_ids_.insert(id);
    space.insert(*span);
    Note& fresh = document_.notes.emplace_back();
    fresh.id = NoteId{id};
    fresh.start_tick = span->start;
    fresh.end_tick = span->end;
    fresh.midi = std::min<std::uint8_t>(key, 127);
    fresh.channel = channel;
    added_ = true;
    // The pointer leads into the note vector, so the next added note or the sort in `finish` can
    // make it stale.
    return &fresh;
}

void NoteBatch::finish() {
    if (added_) {
        document_.sort_notes();
        added_ = false;
    }
}

}  // namespace velmora::score
