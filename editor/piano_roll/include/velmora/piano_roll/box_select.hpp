#pragma once

// The selection box dragged from an empty spot of the grid.

#include <set>

#include "velmora/foundation/rect.hpp"
#include "velmora/foundation/rgba.hpp"
#include "velmora/piano_roll/mapping.hpp"
#include "velmora/score/document.hpp"

namespace velmora::piano_roll {

// A box narrower and lower than this, in points, is a click.
inline constexpr float kBoxClickSize = 3.0f;
// The box's outline, 1 point, no fill.
inline constexpr foundation::Rgba kBoxOutline{59, 130, 246, 255};
inline constexpr float kBoxOutlineWidth = 1.0f;

// The box between its two corners, in any order.
[[nodiscard]] foundation::Rect box_between(ImVec2 a, ImVec2 b);

// Whether a box between `press` and `pointer` counts as a click: both its
// width and height under 3 points.
[[nodiscard]] bool box_is_click(ImVec2 press, ImVec2 pointer);

// Adds to `selection` every note of the active channel (of every channel
// with `all_channels`) whose body, x(start) to x(end) by its row's 18
// points, touches `box` (edges included).
void select_in_box(const score::ScoreDocument& document, const Mapping& map,
                   const foundation::Rect& box, bool all_channels,
                   std::set<score::NoteId>& selection);

}  // namespace velmora::piano_roll
