/*
 * Finds the phone events of one owner by binary search instead of a scan of the whole list.
 * rebuild reduces the list to one entry per owner, sorted by owner, holding the first and last
 * position. Since entries hold positions and not events, owned must be given the same list that
 * rebuild saw.
 */
#include "velmora/piano_roll/phone_owner_index.hpp"

#include <algorithm>

#include "velmora/piano_roll/short_text.hpp"

namespace velmora::piano_roll {

void PhoneOwnerIndex::rebuild(std::span<const sinsy::PhoneEvent> events) {
    entries_.clear();
    // One entry per run of one owner, then the runs of each owner merged.
    for (std::size_t i = 0; i < events.size(); ++i) {
        if (!entries_.empty() && entries_.back().last + 1 == i &&
            entries_.back().owner == events[i].owner_id) {
            entries_.back().last = i;
        } else {
            entries_.push_back(Entry{events[i].owner_id, i, i});
        }
    }
    // Sorting by first within an owner is what lets the merge below simply take the last run's
    // end; the order by owner is what lower_bound relies on.
    std::sort(entries_.begin(), entries_.end(), [](const Entry& a, const Entry& b) {
        return a.owner != b.owner ? a.owner < b.owner : a.first < b.first;
    });
    std::size_t kept = 0;
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        if (kept > 0 && entries_[kept - 1].owner == entries_[i].owner) {
            // Owners a, b, a become a 0 to 2 and b 1 to 1, so the span for a also covers the event
            // between its runs.
            entries_[kept - 1].last = entries_[i].last;
        } else {
            // The check avoids moving an entry onto itself.
            if (kept != i) {
                entries_[kept] = std::move(entries_[i]);
            }
            ++kept;
        }
    }
    entries_.resize(kept);
}

std::span<const sinsy::PhoneEvent> PhoneOwnerIndex::owned(std::span<const sinsy::PhoneEvent> events,
                                                          std::string_view owner) const {
    const auto it = std::lower_bound(
        entries_.begin(), entries_.end(), owner,
        [](const Entry& e, std::string_view o) { return std::string_view(e.owner) < o; });
    // The last test refuses an entry that reaches past the end of a list shorter than the indexed
    // one.
    if (it == entries_.end() || it->owner != owner || it->last >= events.size()) {
        return {};
    }
    return events.subspan(it->first, it->last - it->first + 1);
}

std::span<const sinsy::PhoneEvent> PhoneOwnerIndex::owned_by_note(
    std::span<const sinsy::PhoneEvent> events, score::NoteId note) const {
    // The id is the letter n and the note's number, so note 7 looks up "n7"; it must match the
    // owner_id text of the events exactly.
    const ShortText owner = ShortText::format("n{}", note.value);
    return owned(events, owner.view());
}

PhoneOwnerIndex index_phone_owners(std::span<const sinsy::PhoneEvent> events) {
    PhoneOwnerIndex index;
    index.rebuild(events);
    return index;
}

}  // namespace velmora::piano_roll
