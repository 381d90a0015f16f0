#pragma once

#include <algorithm>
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
// The partition point of `values` under `pred` (true on a prefix), searched
// outward from `hint` in doubling steps, then by bisection.
template <class Pred>
std::size_t partition_point_near(const std::vector<std::uint32_t>& values, std::size_t hint,
                                 Pred pred) {
    const std::size_t n = values.size();
    std::size_t lo = 0;
    std::size_t hi = n;
    std::size_t bound = std::min(hint, n);
    std::size_t step = 1;
    if (bound < n && pred(values[bound])) {
        for (;;) {
            if (n - bound <= step) {
                break;
            }
            const std::size_t next = bound + step;
            if (!pred(values[next])) {
                hi = next;
                break;
            }
            bound = next;
            step *= 2;
        }
        lo = bound + 1;
    } else {
        for (;;) {
            if (bound < step) {
                break;
            }
            const std::size_t next = bound - step;
            if (pred(values[next])) {
                lo = next + 1;
                break;
            }
            bound = next;
            step *= 2;
        }
        hi = bound;
    }
    const auto first = values.begin();
    return static_cast<std::size_t>(std::partition_point(first + static_cast<std::ptrdiff_t>(lo),
                                                         first + static_cast<std::ptrdiff_t>(hi),
                                                         pred) -
                                    first);
}

class FreeSpace {
  public:
    // `spans` in span order (by start, stably).
    explicit FreeSpace(const std::vector<OccupiedSpan>& spans);

    std::optional<OccupiedSpan> fit(std::uint32_t start, std::uint32_t end) const;

    // The same answer, and the earliest start at or after `tick`, searched
    // outward from `hint` (any value), which is left at the position found:
    // a run of queries at nearby ticks costs a few comparisons each instead
    // of a search over all the spans.
    std::optional<OccupiedSpan> fit(std::uint32_t start, std::uint32_t end,
                                    std::size_t& hint) const;
    std::optional<std::uint32_t> first_start_from(std::uint32_t tick, std::size_t& hint) const;

  private:
    // `fit` once the spans before `first` are known to start at or before `start`
    // and the one at `first` after it.
    std::optional<OccupiedSpan> fit_from(std::uint32_t start, std::uint32_t end,
                                         std::size_t first) const;

    std::vector<std::uint32_t> starts_;
    std::vector<std::uint32_t> max_end_;  // entry i: the latest end of spans 0..i
};

}  // namespace velmora::score::detail
