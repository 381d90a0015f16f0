/*
 * Maps a linear peak reading to lit meter segments, their places and colours, and the hover text
 * in decibels.
 */
#include "velmora/voice_rail/meter.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "velmora/voice_rail/strip_colours.hpp"

namespace velmora::voice_rail {

int lit_segments(float reading) {
    if (!std::isfinite(reading) || reading <= 0.0f) {
        return 0;
    }
    // The reading is finite and above 0 here, so the logarithm is defined. A reading of 0.1 is -20
    // dB, two thirds of the scale; 1 and above light it fully.
    const double db = 20.0 * std::log10(static_cast<double>(reading));
    const double level = std::clamp((db + 60.0) / 60.0, 0.0, 1.0);
    return static_cast<int>(std::round(level * kMeterSegments));
}

float segment_height(float height) {
    return std::max((height - 9.0f * kSegmentGap) / static_cast<float>(kMeterSegments), 1.0f);
}

// Index 0 is the bottom segment, and higher indices stack upwards.
Rect segment_rect(const Rect& bar, int index) {
    const float s = segment_height(bar.height());
    const float bottom = bar.max.y - static_cast<float>(index) * (s + kSegmentGap);
    return Rect{ImVec2(bar.min.x + kSegmentGap, bottom - s),
                ImVec2(bar.max.x - kSegmentGap, bottom)};
}

Rgba segment_colour(int index, float reading, Rgba meter_colour) {
    if (index >= lit_segments(reading)) {
        return kUnlitSegment;
    }
    if (index < 7) {
        return meter_colour;
    }
    // Index 7 stays hot even above full scale; only 8 and up turn to the clip colour.
    return index >= 8 && reading > 1.0f ? kClipSegment : kHotSegment;
}

std::string meter_hover_text(float reading) {
    if (!std::isfinite(reading) || reading <= kSilentReading) {
        return "-inf";
    }
    return fmt::format("{:.1f}dB", 20.0 * std::log10(static_cast<double>(reading)));
}

}  // namespace velmora::voice_rail
