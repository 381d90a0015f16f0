/*
 * Computes everything the render strip displays from its inputs, without drawing: fill width and
 * colour, moving band, text and labels. An active job of unknown length gets the band, other
 * states a percentage.
 */
#include "velmora/main_window/render_strip_model.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

namespace velmora::main_window {

// The fractional part restarts the sweep every 1.25 time units. At time 1.5 the sweep is 1.2, so
// the band has crossed 0.2 of the free width.
StripBand strip_band(float width, double time) {
    const float band = std::min(width, kBandWidth);
    const double sweep = 0.8 * time;
    const auto f = static_cast<float>(sweep - std::floor(sweep));
    return StripBand{f * std::max(0.0f, width - band), band};
}

float strip_text_width(float strip_width, float logs_width) {
    return std::max(0.0f, strip_width - (3.0f * kStripTextInset) - logs_width);
}

// NaN is tested first because clamp would let it through.
float shown_fraction(float value) {
    return std::isnan(value) ? 0.0f : std::clamp(value, 0.0f, 1.0f);
}

RenderStripModel render_strip_model(const RenderStripInputs& in, const foundation::Theme& theme) {
    RenderStripModel m;
    m.fraction = shown_fraction(in.progress_override.value_or(in.progress));
    const float fill = in.width * m.fraction;
    // A fill of half a unit or less is dropped.
    m.fill_width = fill > 0.5f ? fill : 0.0f;
    m.fill = foundation::unpremultiplied(in.active ? theme.progress_active_premul
                                                   : theme.progress_done_premul);
    if (in.active && in.indeterminate) {
        m.band = strip_band(in.width, in.time);
        // The band's position depends on time, so it needs continuous redrawing.
        m.repaint = true;
        m.text = fmt::format("{} …", in.label);
    } else {
        m.text = fmt::format("{:.0f}%  {}{}", m.fraction * 100.0f, in.label, in.active ? " …" : "");
    }
    m.logs_label = in.vietnamese ? "Nhật ký" : "Logs";
    m.text_colour = in.hovered ? kStripTextHovered : kStripText;
    return m;
}

}  // namespace velmora::main_window
