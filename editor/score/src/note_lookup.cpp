/*
 * Finds notes by id, hands out new ids, lists notes in time order and fits spans into free space.
 * The id and ordering functions scan the note list on each call, while `FreeSpace` copies what it
 * needs from the spans once and does not follow later changes to them. Both `fit` overloads only
 * find how many spans start at or before the wanted start, by a full binary search or outward from
 * a hint, and then share `fit_from`.
 */
#include "note_lookup.hpp"

#include <algorithm>
#include <utility>

#include "velmora/score/orderings.hpp"

namespace velmora::score::detail {

std::size_t first_index(const std::vector<Note>& notes, NoteId id) {
    for (std::size_t i = 0; i < notes.size(); ++i) {
        if (notes[i].id == id) {
            return i;
        }
    }
    return kNoNote;
}

bool id_taken(const std::vector<Note>& notes, NoteId id) {
    return first_index(notes, id) != kNoNote;
}

std::optional<NoteId> allocate_id(ScoreDocument& doc) {
    const NoteId id{doc.next_id};
    if (id_taken(doc.notes, id)) {
        return std::nullopt;
    }
    // The highest id can be handed out once; after a note holds it, the check above refuses
    // further requests.
    if (doc.next_id != std::numeric_limits<std::uint64_t>::max()) {
        ++doc.next_id;
    }
    return id;
}

// The pointers lead into `notes` and are valid only until that vector is resized or reordered.
std::vector<const Note*> notes_in_time_order(const std::vector<Note>& notes,
                                             std::optional<MidiChannel> channel) {
    std::vector<const Note*> refs;
    refs.reserve(notes.size());
    for (const Note& n : notes) {
        if (!channel || n.channel == *channel) {
            refs.push_back(&n);
        }
    }
    // A document is normally kept in note order, which within a channel is
    // already time order: the stable sort would leave it as it is.
    const auto time_key = [](const Note* n) { return std::pair(n->start_tick, n->id.value); };
    // Across several channels, note order goes back in time wherever a new channel begins, and the
    // sort is then needed.
    if (!std::ranges::is_sorted(refs, {}, time_key)) {
        sort_note_refs_by_slot(refs);
    }
    return refs;
}

// Spans 0..50, 10..20 and 60..70 give maxima 50, 50, 70, so a long early span still counts behind
// a shorter later one.
FreeSpace::FreeSpace(const std::vector<OccupiedSpan>& spans) {
    starts_.reserve(spans.size());
    max_end_.reserve(spans.size());
    std::uint32_t latest = 0;
    for (const OccupiedSpan& s : spans) {
        latest = std::max(latest, s.end);
        starts_.push_back(s.start);
        max_end_.push_back(latest);
    }
}

std::optional<OccupiedSpan> FreeSpace::fit(std::uint32_t start, std::uint32_t end) const {
    const auto first = std::ranges::upper_bound(starts_, start);
    return fit_from(start, end, static_cast<std::size_t>(first - starts_.begin()));
}

std::optional<OccupiedSpan> FreeSpace::fit(std::uint32_t start, std::uint32_t end,
                                           std::size_t& hint) const {
    hint = partition_point_near(starts_, hint, [&](std::uint32_t s) { return s <= start; });
    return fit_from(start, end, hint);
}

// With the spans 0..50, 10..20 and 60..70, a request for 5..65 has `first` = 1: the start moves to
// 50, the second span adds nothing, and the third cuts the end, giving 50..60.
std::optional<OccupiedSpan> FreeSpace::fit_from(std::uint32_t start, std::uint32_t end,
                                                std::size_t first) const {
    if (start >= end) {
        return std::nullopt;
    }
    // Spans starting at or before the current start push it to their end;
    // they form a prefix of the starts, which grows as the start moves.
    std::uint32_t current = start;
    std::size_t walked = 0;
    std::size_t reached = first;
    // If no span starts at or before `start`, `first` is 0 and the loop is skipped, which also
    // keeps `reached - 1` from underflowing.
    while (reached != walked) {
        current = std::max(current, max_end_[reached - 1]);
        walked = reached;
        reached =
            partition_point_near(starts_, walked, [&](std::uint32_t s) { return s <= current; });
    }
    if (current >= end) {
        return std::nullopt;
    }
    if (walked < starts_.size() && starts_[walked] < end) {
        end = starts_[walked];
    }
    return OccupiedSpan{current, end};
}

// Unlike `fit`, the test is strict, so a span starting exactly at `tick` is the one found.
std::optional<std::uint32_t> FreeSpace::first_start_from(std::uint32_t tick,
                                                         std::size_t& hint) const {
    hint = partition_point_near(starts_, hint, [&](std::uint32_t s) { return s < tick; });
    if (hint == starts_.size()) {
        return std::nullopt;
    }
    return starts_[hint];
}

}  // namespace velmora::score::detail
