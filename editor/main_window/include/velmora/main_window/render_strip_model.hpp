#pragma once

// The render status strip as plain values (`render_strip_model`): its
// fraction, fill, moving band, texts and colours. Calls no ImGui function.

#include <optional>
#include <string>
#include <string_view>

#include "velmora/foundation/rgba.hpp"
#include "velmora/foundation/theme.hpp"

namespace velmora::main_window {

inline constexpr float kStripHeight = 22.0f;
inline constexpr float kStripTextInset = 8.0f;
inline constexpr float kBandWidth = 72.0f;
inline constexpr foundation::Rgba kStripBackground{241, 245, 249};
inline constexpr foundation::Rgba kStripOutline{226, 232, 240};
inline constexpr foundation::Rgba kStripTextHovered{59, 130, 246};
inline constexpr foundation::Rgba kStripText{30, 41, 59};

struct RenderStripInputs {
    std::string_view label;
    float progress = 0.0f;
    std::optional<float> progress_override;
    bool active = false;
    bool indeterminate = false;
    bool vietnamese = false;
    bool hovered = false;
    double time = 0.0;   // the toolkit's input time, seconds
    float width = 0.0f;  // the strip's width, points
};

struct StripBand {
    float x = 0.0f;  // from the strip's left edge
    float width = 0.0f;

    friend bool operator==(const StripBand&, const StripBand&) = default;
};

struct RenderStripModel {
    float fraction = 0.0f;    // shown, 0 … 1
    float fill_width = 0.0f;  // 0 when width × fraction is at most 0.5
    foundation::Rgba fill;    // unmultiplied, for the painter
    std::optional<StripBand> band;
    bool repaint = false;  // the band keeps moving
    std::string text;
    std::string logs_label;  // "Logs" or "Nhật ký"
    foundation::Rgba text_colour;
};

// The band of a strip `width` wide at input time `time`: min(width, 72)
// wide, at frac(0.8 t) × max(0, width − band).
[[nodiscard]] StripBand strip_band(float width, double time);

// The width, in points, the strip text may take in a strip `strip_width`
// wide whose right-aligned "Logs" label is `logs_width` wide: from its 8
// points after the left edge to 8 points before that label (which ends 8
// points before the right edge); 0 when nothing is left.
[[nodiscard]] float strip_text_width(float strip_width, float logs_width);

// A NaN counts as 0; then clamped to 0 … 1.
[[nodiscard]] float shown_fraction(float value);

[[nodiscard]] RenderStripModel render_strip_model(const RenderStripInputs& in,
                                                  const foundation::Theme& theme);

}  // namespace velmora::main_window
