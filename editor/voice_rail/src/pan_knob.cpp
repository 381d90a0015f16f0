/*
 * Turns pan into the knob's angle and arcs, and vertical drags into pan, reading a pan that is not
 * finite as 0.
 */
#include "velmora/voice_rail/pan_knob.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace velmora::voice_rail {

float shown_pan(float pan) {
    return std::isfinite(pan) ? pan : 0.0f;
}

// Upward travel raises the pan; 125 points cover the range from -1 to 1.
float dragged_pan(float pan, float dy) {
    return std::clamp(shown_pan(pan) - 0.016f * dy, -1.0f, 1.0f);
}

float knob_angle(float pan) {
    return kTrackArcFrom +
           std::clamp((shown_pan(pan) + 1.0f) / 2.0f, 0.0f, 1.0f) * (kTrackArcTo - kTrackArcFrom);
}

Arc value_arc(float pan) {
    const float theta = knob_angle(pan);
    // Ordered ends, so the arc runs from the smaller angle on either side of the top.
    return Arc{std::min(kArcTop, theta), std::max(kArcTop, theta)};
}

std::array<ImVec2, kArcPoints> arc_points(ImVec2 centre, float radius, Arc arc) {
    std::array<ImVec2, kArcPoints> points{};
    for (int i = 0; i < kArcPoints; ++i) {
        // Dividing by one less than the point count puts the last point on the arc's end.
        const float degrees =
            arc.from + (arc.to - arc.from) * static_cast<float>(i) / (kArcPoints - 1);
        const float a = degrees * std::numbers::pi_v<float> / 180.0f;
        points[static_cast<std::size_t>(i)] =
            ImVec2(centre.x + radius * std::cos(a), centre.y + radius * std::sin(a));
    }
    return points;
}

}  // namespace velmora::voice_rail
