#pragma once

namespace velmora::main_window {

// The piano roll's horizontal view: its scroll in points and its scale.
struct HorizontalView {
    float scroll_x = 0.0f;
    float px_per_tick = 0.35f;

    friend bool operator==(const HorizontalView&, const HorizontalView&) = default;
};

// The horizontal zoom by `factor` about an anchor 60 points left of the
// middle of a `display_width` wide window: the scale becomes
// clamp(z × factor, 0.04, 4) and the tick under the anchor stays in place,
// the scroll never negative. A step smaller than the float epsilon, or a
// scale not above 0, changes nothing.
[[nodiscard]] HorizontalView zoom_view(HorizontalView view, float factor, float display_width);

}  // namespace velmora::main_window
