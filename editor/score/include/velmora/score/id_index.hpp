#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include "velmora/score/note.hpp"

namespace velmora::score {

// The position of the first occurrence of every id in a sequence (the notes
// of a document, the entries of a move), built once for a whole operation: an
// open-addressing table, so a lookup costs a hash and a probe or two instead
// of a list scan.
class IdIndex {
  public:
    // What `find` answers for an id the sequence does not hold.
    static constexpr std::size_t npos = std::numeric_limits<std::size_t>::max();

    // `id_at(i)` is the id at position i, for i below `count`.
    template <class IdAt>
    IdIndex(std::size_t count, IdAt id_at) {
        reserve(count);
        for (std::size_t i = 0; i < count; ++i) {
            const NoteId id = id_at(i);
            Slot& slot = slots_[slot_of(id.value)];
            if (slot.index == npos) {
                slot = Slot{id.value, i};
            }
        }
    }
    // The first index of every note id.
    explicit IdIndex(const std::vector<Note>& notes)
        : IdIndex(notes.size(), [&](std::size_t i) { return notes[i].id; }) {}

    // The position of the first occurrence of that id, or npos.
    std::size_t find(NoteId id) const { return slots_[slot_of(id.value)].index; }

  private:
    struct Slot {
        std::uint64_t id = 0;
        std::size_t index = npos;
    };
    void reserve(std::size_t count);
    // Fibonacci hashing: the product's top bits spread consecutive ids.
    std::size_t slot_of(std::uint64_t id) const {
        std::size_t s = static_cast<std::size_t>((id * 0x9e3779b97f4a7c15ULL) >> shift_);
        while (slots_[s].index != npos && slots_[s].id != id) {
            s = (s + 1) & mask_;
        }
        return s;
    }

    std::vector<Slot> slots_;
    std::size_t mask_ = 0;
    int shift_ = 64;
};

}  // namespace velmora::score
