#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include "velmora/score/document.hpp"
#include "velmora/score/id_index.hpp"

namespace velmora::score::detail {

inline constexpr std::size_t kNoNote = IdIndex::npos;

// Index of the first note with that id, or kNoNote.
std::size_t first_index(const std::vector<Note>& notes, NoteId id);

// Whether a note already holds the id a new note would get.
bool id_taken(const std::vector<Note>& notes, NoteId id);

// The id `next_id` hands out, advancing it (it stays at the top of the range);
// none, with `next_id` unchanged, when a note already holds that id.
std::optional<NoteId> allocate_id(ScoreDocument& doc);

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
