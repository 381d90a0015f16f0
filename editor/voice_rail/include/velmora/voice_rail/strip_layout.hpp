#pragma once

#include "velmora/foundation/rect.hpp"

namespace velmora::voice_rail {

using foundation::Rect;

// The fixed sizes of a voice card's strip, in points: 68 × 0.11, 0.26, 0.42,
// 0.04 and 0.48; the two buttons and the gap fill the strip exactly.
struct StripMetrics {
    float strip_width = 68.0f;
    float meter_bar_width = 7.48f;
    float fader_width = 17.68f;
    float knob_side = 28.56f;
    float gap = 2.72f;  // between the meter and the fader, and between M and S
    float pad = 2.0f;   // on both sides of the meter bar and of the fader
    float button_width = 32.64f;
};

inline constexpr StripMetrics kStripMetrics{};

// The portrait's side and the M and S buttons' height, in points.
inline constexpr float kPortraitSide = 68.0f;
inline constexpr float kButtonHeight = 18.0f;
// The vertical spacing between the card's rows, in points.
inline constexpr float kCardSpacing = 2.0f;

// The meter and fader controls' height H: 56 points in the tall layout, else
// 44.
[[nodiscard]] constexpr float control_height(bool tall) {
    return tall ? 56.0f : 44.0f;
}

// The meter-and-fader row across the strip, left to right: margin, meter
// region, gap, fader region, margin. Both the margin, max(floor((W − (meter
// region + gap + fader region)) / 2), 0), and the gap are rounded to 1/32
// point: 16 and 2.71875 with the fixed metrics.
struct MeterFaderRow {
    float margin = 0.0f;
    float gap = 0.0f;
};
[[nodiscard]] MeterFaderRow meter_fader_row(const StripMetrics& m);

// Where one card's pieces lie, in points, for a card whose column starts at
// `origin` (its top-left corner): the portrait header (strip width × side + 1)
// with the portrait at its top; 2 points more than the spacing, then the
// meter-and-fader row (H + 6 high, the meter bar and the fader area centred
// in their regions and in the row's height); the pan area (knob side + 2 high)
// with the knob centred; the M and S buttons.
struct CardLayout {
    Rect header;
    Rect portrait;
    Rect meter_row;
    Rect meter_bar;
    Rect fader;
    Rect pan_area;
    Rect knob;
    Rect mute;
    Rect solo;
    float height = 0.0f;  // the whole column
};
[[nodiscard]] CardLayout card_layout(ImVec2 origin, bool tall,
                                     const StripMetrics& m = kStripMetrics);

}  // namespace velmora::voice_rail
