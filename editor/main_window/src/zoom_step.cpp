/*
 * Zooms the horizontal view around a fixed anchor and limits the scale to 0.04 to 4 pixels per
 * tick.
 */
#include "velmora/main_window/zoom_step.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace velmora::main_window {

HorizontalView zoom_view(HorizontalView view, float factor, float display_width) {
    const float z = view.px_per_tick;
    const float next = std::clamp(z * factor, 0.04f, 4.0f);
    // The negated test also catches a NaN scale.
    if (!(z > 0.0f) || std::abs(next - z) < std::numeric_limits<float>::epsilon()) {
        return view;
    }
    // At width 920 the anchor is 400; doubling scale 1 at scroll 100 gives scroll 600, so tick 500
    // stays put.
    const float anchor = (0.5f * display_width) - 60.0f;
    return HorizontalView{
        .scroll_x = std::max(0.0f, ((view.scroll_x + anchor) / z * next) - anchor),
        .px_per_tick = next,
    };
}

}  // namespace velmora::main_window
