/*
 * Turns pointer gestures on notes into score edits: pixel offsets become whole tick and key
 * deltas, and a dragged edge or a drawn range becomes a tick span. For a move, update_move chains
 * the steps: move_delta, then snapped_offset for the earliest note, then apply_move. Offsets count
 * from where the gesture began and are applied to the originals stored in the drag, so a frame
 * restates the whole move instead of adding to the last one. Sums are done in 64 bits and clamped
 * before they are narrowed to ticks or keys.
 */
#include "velmora/piano_roll/note_drag.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "velmora/piano_roll/mapping.hpp"
#include "velmora/score/id_index.hpp"

namespace velmora::piano_roll {

namespace {

constexpr std::int64_t kTickMax = std::numeric_limits<std::uint32_t>::max();

// A real number as a signed 32-bit value: saturated, not-a-number 0.
std::int32_t saturated(double v) {
    // std::clamp passes not-a-number through, and casting it to an integer is undefined. A zero
    // offset divided by a zero zoom gets here as 0/0.
    if (std::isnan(v)) {
        return 0;
    }
    constexpr double kLow = std::numeric_limits<std::int32_t>::min();
    constexpr double kHigh = std::numeric_limits<std::int32_t>::max();
    // The clamp must come before the cast, because a double outside the 32-bit range has no
    // defined integer value; infinities end at the limits.
    return static_cast<std::int32_t>(std::clamp(v, kLow, kHigh));
}

std::int32_t saturated(std::int64_t v) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(
        v, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

}  // namespace

MoveDelta move_delta(float dx, float dy, float px_per_tick, bool axis_lock) {
    // Ticks truncate toward zero, so the same distance left and right gives the same count: 7 px
    // at 2 px per tick is 3, and -7 px is -3.
    const double ticks = std::trunc(static_cast<double>(dx) / static_cast<double>(px_per_tick));
    // Screen y grows downward, hence the minus: dragging up raises the key. Rounding goes to the
    // nearest row, so half a row already counts as one key.
    const double keys = -std::round(static_cast<double>(dy) / static_cast<double>(kRowHeight));
    MoveDelta d{saturated(ticks), saturated(keys)};
    // The lock compares raw pixels, not ticks with keys, and drops the shorter axis. On an exact
    // tie both deltas stay.
    if (axis_lock) {
        const float ax = std::abs(dx);
        const float ay = std::abs(dy);
        if (ax > ay) {
            d.keys = 0;
        } else if (ay > ax) {
            d.ticks = 0;
        }
    }
    return d;
}

std::int32_t snapped_offset(const score::ScoreDocument& document, std::uint32_t first_start,
                            std::int32_t ticks, score::Quantize quantize) {
    // Without this, a purely vertical move would pull an off-grid note onto the grid.
    if (ticks == 0) {
        return 0;
    }
    const std::int64_t m = first_start;
    // Clamped in 64 bits before the unsigned cast: a start of 100 moved by -250 gives target 0,
    // not a huge wrapped tick.
    const std::int64_t target = std::clamp<std::int64_t>(m + ticks, 0, kTickMax);
    const std::int64_t snapped = document.snap_tick(static_cast<std::uint32_t>(target), quantize);
    return saturated(snapped - m);
}

std::uint8_t moved_key(std::uint8_t start_key, std::int32_t keys) {
    if (keys == 0) {
        return start_key;
    }
    // The limits widen to take in the starting key, so a note already outside the shown rows is
    // not yanked into them; it can move back in but no further out.
    const std::int64_t lo = std::min(start_key, kBottomKey);
    const std::int64_t hi = std::max(start_key, kTopKey);
    return static_cast<std::uint8_t>(
        std::clamp<std::int64_t>(static_cast<std::int64_t>(start_key) + keys, lo, hi));
}

score::OccupiedSpan resized_span(ResizeEdge edge, std::uint32_t orig_start, std::uint32_t orig_end,
                                 std::uint32_t tick) {
    std::uint32_t start = orig_start;
    std::uint32_t end = orig_end;
    if (edge == ResizeEdge::Left) {
        // The left edge stops one tick short of the end: for 480 to 960, a pointer at 1000 gives
        // start 959. An end of 0 is handled apart because 0 - 1 would wrap.
        start = std::min(tick, orig_end == 0 ? 0U : orig_end - 1);
    } else {
        end = std::max(
            orig_start == std::numeric_limits<std::uint32_t>::max() ? orig_start : orig_start + 1,
            tick);
    }
    // Still empty here is a left resize whose original end was 0, which becomes 0 to 1. A start at
    // the largest tick stays as it is, since adding one would wrap.
    if (end <= start && start < std::numeric_limits<std::uint32_t>::max()) {
        end = start + 1;
    }
    return score::OccupiedSpan{start, end};
}

score::OccupiedSpan created_span(const drag::Create& create, std::uint32_t step) {
    const std::uint32_t lo = std::min(create.start_tick, create.cur_tick);
    const std::uint32_t hi = std::max(create.start_tick, create.cur_tick);
    // The note is at least one step long from its lower end. With step 120, a drag from 480 to 500
    // gives 480 to 600, one to 700 gives 480 to 700, and one back to 400 gives 400 to 520.
    const std::int64_t least = std::min<std::int64_t>(std::int64_t{lo} + step, kTickMax);
    return score::OccupiedSpan{lo, static_cast<std::uint32_t>(std::max<std::int64_t>(least, hi))};
}

foundation::Rect create_preview(const drag::Create& create, const Mapping& map) {
    const std::uint32_t lo = std::min(create.start_tick, create.cur_tick);
    const std::uint32_t hi = std::max(create.start_tick, create.cur_tick);
    // The extra tick is added as a double so that it cannot wrap at the largest tick.
    const double right = std::max<double>(hi, static_cast<double>(lo) + 1.0);
    const float top = map.key_top(create.midi);
    return foundation::Rect{ImVec2(std::max(map.x(lo), map.grid_left), top + 1.0f),
                            ImVec2(map.x(right), top + kRowHeight - 1.0f)};
}

void apply_move(score::ScoreDocument& document, const drag::Move& move, MoveDelta delta) {
    (void)document.move_notes_rigid(move.orig, delta.ticks);
    // The index holds positions in document.notes, so it is built after the tick move; the loop
    // below changes only keys and leaves those positions valid.
    const score::IdIndex index(document.notes);
    const std::size_t n = std::min(move.orig.size(), move.orig_keys.size());
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t at = index.find(move.orig[i].id);
        if (at != score::IdIndex::npos) {
            // The key is counted from the original, not the current one, so a chord squeezed
            // against the top row regains its shape when dragged back.
            document.notes[at].midi = moved_key(move.orig_keys[i], delta.keys);
        }
    }
}

MoveDelta update_move(score::ScoreDocument& document, const drag::Move& move, ImVec2 offset,
                      float px_per_tick, bool axis_lock, score::Quantize quantize, bool snap) {
    MoveDelta delta = move_delta(offset.x, offset.y, px_per_tick, axis_lock);
    // The empty check also guards the dereference of min_element below. Only the earliest note is
    // snapped, and its offset serves the whole group, which keeps the spacing between notes.
    if (snap && delta.ticks != 0 && !move.orig.empty()) {
        const auto first = std::min_element(
            move.orig.begin(), move.orig.end(),
            [](const score::MovedNote& a, const score::MovedNote& b) { return a.start < b.start; });
        delta.ticks = snapped_offset(document, first->start, delta.ticks, quantize);
    }
    apply_move(document, move, delta);
    return delta;
}

void apply_resize(score::ScoreDocument& document, score::NoteId id, score::OccupiedSpan span) {
    score::Note* n = document.note(id);
    if (n == nullptr) {
        return;
    }
    // Both ends are written together from the fitted span; when nothing fits, the note keeps the
    // span it has.
    if (const std::optional<score::OccupiedSpan> fitted =
            document.fit_interval(n->channel, span.start, span.end, id)) {
        n->start_tick = fitted->start;
        n->end_tick = fitted->end;
    }
}

}  // namespace velmora::piano_roll
