#pragma once

// The playhead and the two separator lines painted over the panel.

#include "velmora/foundation/rgba.hpp"
#include "velmora/piano_roll/layout.hpp"

namespace velmora::piano_roll {

inline constexpr foundation::Rgba kPlayheadColour{239, 68, 68};
inline constexpr float kPlayheadWidth = 2.0f;
inline constexpr float kPlayheadHalfBase = 6.0f;  // the triangle at the top
inline constexpr float kPlayheadTipDepth = 8.0f;
inline constexpr foundation::Rgba kRulerSeparator{226, 232, 240};
inline constexpr float kRulerSeparatorWidth = 1.0f;
inline constexpr foundation::Rgba kLanesSeparator{148, 163, 184};
inline constexpr float kLanesSeparatorWidth = 1.5f;

// The playhead at `x` is drawn from the grid's left edge to the panel's right.
[[nodiscard]] constexpr bool playhead_shown(float x, const PianoRollLayout& layout) {
    return layout.grid.min.x <= x && x <= layout.r.max.x;
}

}  // namespace velmora::piano_roll
