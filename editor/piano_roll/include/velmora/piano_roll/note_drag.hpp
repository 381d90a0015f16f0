#pragma once

// The arithmetic of the note drags: how far a Move has gone in ticks and
// keys, the span a Resize or a Create stands for, and the edits a drag frame
// makes to the document.

#include <cstdint>

#include "velmora/foundation/rect.hpp"
#include "velmora/foundation/rgba.hpp"
#include "velmora/piano_roll/mapping.hpp"
#include "velmora/piano_roll/piano_roll_state.hpp"
#include "velmora/score/document.hpp"

namespace velmora::piano_roll {

// A Move's offset from its start: ticks and semitones.
struct MoveDelta {
    std::int32_t ticks = 0;
    std::int32_t keys = 0;

    bool operator==(const MoveDelta&) const = default;
};

// The offset of a pointer `dx`, `dy` points from where a Move started: dx /
// px_per_tick truncated toward zero and −round(dy / 18) (halves away from
// zero), each saturated, a value that is not a number giving 0. With
// `axis_lock` (Shift) only the axis the pointer travelled farther along in
// points is kept; equal travel keeps both.
[[nodiscard]] MoveDelta move_delta(float dx, float dy, float px_per_tick, bool axis_lock);

// A tick offset with snapping: the offset that puts the earliest start
// `first_start` on the nearest grid line to first_start + ticks (never below
// tick 0). An offset of 0 stays 0.
[[nodiscard]] std::int32_t snapped_offset(const score::ScoreDocument& document,
                                          std::uint32_t first_start, std::int32_t ticks,
                                          score::Quantize quantize);

// A moved note's key: unchanged without a key offset; otherwise moved and
// kept within the grid's keys 36 to 96, widened to take in a start key
// outside them, so a Move never repitches a note it does not move in key.
[[nodiscard]] std::uint8_t moved_key(std::uint8_t start_key, std::int32_t keys);

// The span a Resize of `edge` stands for with the pointer at `tick`: the
// other edge kept, the note at least one tick long.
[[nodiscard]] score::OccupiedSpan resized_span(ResizeEdge edge, std::uint32_t orig_start,
                                               std::uint32_t orig_end, std::uint32_t tick);

// The note a Create adds: from the earlier of its two ticks to the later,
// at least `step` long (within the tick range).
[[nodiscard]] score::OccupiedSpan created_span(const drag::Create& create, std::uint32_t step);

// The Create preview: from x(lo), not left of the grid, to x(max(hi, lo +
// 1)), over the key's row less a point at each end, rounded 4.
inline constexpr foundation::Rgba kCreatePreviewFill{244, 114, 182, 140};
inline constexpr float kCreatePreviewRounding = 4.0f;
[[nodiscard]] foundation::Rect create_preview(const drag::Create& create, const Mapping& map);

// One frame of a Move: the notes placed `delta.ticks` from where they
// started (`ScoreDocument::move_notes_rigid`, not cumulative), and their
// keys moved by `delta.keys` from their start keys. Notes gone since the
// drag began are skipped.
void apply_move(score::ScoreDocument& document, const drag::Move& move, MoveDelta delta);

// One frame of a Move with the pointer `offset` points from its origin: the
// delta of `move_delta`, its ticks snapped for the earliest start when
// `snap` is on, applied with `apply_move`. Answers the delta applied.
MoveDelta update_move(score::ScoreDocument& document, const drag::Move& move, ImVec2 offset,
                      float px_per_tick, bool axis_lock, score::Quantize quantize, bool snap);

// One frame of a Resize to `span`: the note takes the part of it its
// channel has room for, ignoring the note itself; with no room, or with the
// note gone, nothing changes.
void apply_resize(score::ScoreDocument& document, score::NoteId id, score::OccupiedSpan span);

}  // namespace velmora::piano_roll
