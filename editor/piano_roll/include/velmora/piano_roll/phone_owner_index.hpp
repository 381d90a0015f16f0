#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "velmora/score/note.hpp"
#include "velmora/sinsy/phone_event.hpp"

namespace velmora::piano_roll {

// Where each owner's events lie in one event list: the first and the last
// index of every owner text. A note's display plan over that range equals
// its plan over the whole list (the plan keeps only its owner's events), so
// a frame looks up each note's phones instead of scanning every event per
// note. Built whenever the list is rebuilt; valid for that list only.
class PhoneOwnerIndex {
  public:
    PhoneOwnerIndex() = default;

    // Indexes `events`, replacing what was indexed before.
    void rebuild(std::span<const sinsy::PhoneEvent> events);

    // The events from the first to the last of `owner`'s in `events` (the
    // list indexed), or none when it owns none.
    [[nodiscard]] std::span<const sinsy::PhoneEvent> owned(
        std::span<const sinsy::PhoneEvent> events, std::string_view owner) const;
    // The same for the owner text of a note: "n" and the decimal id.
    [[nodiscard]] std::span<const sinsy::PhoneEvent> owned_by_note(
        std::span<const sinsy::PhoneEvent> events, score::NoteId note) const;

    [[nodiscard]] std::size_t owner_count() const { return entries_.size(); }

  private:
    struct Entry {
        std::string owner;
        std::size_t first = 0;
        std::size_t last = 0;
    };
    std::vector<Entry> entries_;  // by owner text
};

[[nodiscard]] PhoneOwnerIndex index_phone_owners(std::span<const sinsy::PhoneEvent> events);

}  // namespace velmora::piano_roll
