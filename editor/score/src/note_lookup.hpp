#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include "velmora/score/document.hpp"

namespace velmora::score::detail {

inline constexpr std::size_t kNoNote = std::numeric_limits<std::size_t>::max();

// Index of the first note with that id, or kNoNote.
std::size_t first_index(const std::vector<Note>& notes, NoteId id);

// Whether a note already holds the id a new note would get.
bool id_taken(const std::vector<Note>& notes, NoteId id);

// The id `next_id` hands out, advancing it (it stays at the top of the range);
// none, with `next_id` unchanged, when a note already holds that id.
std::optional<NoteId> allocate_id(ScoreDocument& doc);

// The position of the first occurrence of every id in a sequence (the notes
// of a document, the entries of a move), built once for a whole operation: an
// open-addressing table, so a lookup costs a hash and a probe or two instead
// of a list scan.
class IdIndex {
  public:
    // `id_at(i)` is the id at position i, for i below `count`.
    template <class IdAt>
    IdIndex(std::size_t count, IdAt id_at) {
        reserve(count);
        for (std::size_t i = 0; i < count; ++i) {
            const NoteId id = id_at(i);
            Slot& slot = slots_[slot_of(id.value)];
            if (slot.index == kNoNote) {
                slot = Slot{id.value, i};
            }
        }
    }
    // The first index of every note id.
    explicit IdIndex(const std::vector<Note>& notes)
        : IdIndex(notes.size(), [&](std::size_t i) { return notes[i].id; }) {}

    // The position of the first occurrence of that id, or kNoNote.
    std::size_t find(NoteId id) const { return slots_[slot_of(id.value)].index; }

  private:
    struct Slot {
        std::uint64_t id = 0;
        std::size_t index = kNoNote;
    };
    void reserve(std::size_t count);
    // Fibonacci hashing: the product's top bits spread consecutive ids.
    std::size_t slot_of(std::uint64_t id) const {
        std::size_t s = static_cast<std::size_t>((id * 0x9e3779b97f4a7c15ULL) >> shift_);
        while (slots_[s].index != kNoNote && slots_[s].id != id) {
            s = (s + 1) & mask_;
        }
        return s;
    }

    std::vector<Slot> slots_;
    std::size_t mask_ = 0;
    int shift_ = 64;
};

// Pointers to the notes of one channel (all notes without one) in time order
// (start, id), ties in list order.
std::vector<const Note*> notes_in_time_order(const std::vector<Note>& notes,
                                             std::optional<MidiChannel> channel);

// The free space of a channel among a fixed set of occupied spans: the fitting
// walk of `fit_interval_ignoring`, answered by binary search over the spans'
// starts and the running maximum of their ends.
class FreeSpace {
  public:
    // `spans` in span order (by start, stably).
    explicit FreeSpace(const std::vector<OccupiedSpan>& spans);

    std::optional<OccupiedSpan> fit(std::uint32_t start, std::uint32_t end) const;
    // The earliest start at or after `tick`.
    std::optional<std::uint32_t> first_start_from(std::uint32_t tick) const;

  private:
    std::vector<std::uint32_t> starts_;
    std::vector<std::uint32_t> max_end_;  // entry i: the latest end of spans 0..i
};

}  // namespace velmora::score::detail
