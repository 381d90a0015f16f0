#pragma once

#include <string>

#include "velmora/foundation/rect.hpp"
#include "velmora/foundation/rgba.hpp"

namespace velmora::voice_rail {

using foundation::Rect;
using foundation::Rgba;

// The meter's segments, stacked from the bottom 0.75 points apart, and the
// corner radii of the bar and of a segment.
inline constexpr int kMeterSegments = 10;
inline constexpr float kSegmentGap = 0.75f;
inline constexpr float kMeterBarRounding = 2.0f;
inline constexpr float kSegmentRounding = 1.0f;
// The reading shown as "-inf" and at or below.
inline constexpr float kSilentReading = 0.000001f;

// How many segments a linear peak reading lights: round(clamp((20 log10 r +
// 60) / 60, 0, 1) × 10), halves away from zero, so −60 dBFS is empty and −3
// and louder are full. None for a reading at or below 0 or one that is not a
// number.
[[nodiscard]] int lit_segments(float reading);

// The height of a segment in a bar of `height` points: max((H − 6.75) / 10, 1).
[[nodiscard]] float segment_height(float height);

// Segment `index` (0 at the bottom) of `bar`.
[[nodiscard]] Rect segment_rect(const Rect& bar, int index);

// The colour of segment `index` for `reading`: unlit above the lit count;
// segments 0 to 6 in `meter_colour`, 7 hot, 8 and 9 clipping above 1.0 and
// hot otherwise.
[[nodiscard]] Rgba segment_colour(int index, float reading, Rgba meter_colour);

// The meter's hover text: "-inf" at or below kSilentReading (and for a
// reading that is not a number), else the level in dBFS with one decimal and
// "dB" ("-6.0dB").
[[nodiscard]] std::string meter_hover_text(float reading);

}  // namespace velmora::voice_rail
