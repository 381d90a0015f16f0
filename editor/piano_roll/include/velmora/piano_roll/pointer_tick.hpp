#pragma once

// The ticks and keys a pointer position stands for on the grid, as the
// tools and drags read them.

#include <cstdint>

#include "velmora/score/document.hpp"

namespace velmora::piano_roll {

// The tick under a pointer at `x` over a grid starting at `grid_left`:
// floor(max(0, (x − grid_left + scroll_x) / px_per_tick)), saturated to the
// tick range; 0 when `px_per_tick` is not above 0 or the position is not a
// number.
[[nodiscard]] std::uint32_t pointer_tick(float x, float grid_left, float scroll_x,
                                         float px_per_tick);

// `tick` on the nearest grid line under `quantize` when `snap` is on
// (`ScoreDocument::snap_tick`), else as it is.
[[nodiscard]] std::uint32_t placed_tick(const score::ScoreDocument& document, std::uint32_t tick,
                                        score::Quantize quantize, bool snap);

// The key of the row under a pointer at `y` over a grid starting at
// `grid_top`, within the grid's keys 36 to 96.
[[nodiscard]] std::uint8_t pointer_key(float y, float grid_top, float scroll_y);

}  // namespace velmora::piano_roll
