/*
 * Turns gain into fader shapes and vertical drags into gain, reading a gain that is not finite as
 * 0.
 */
#include "velmora/voice_rail/fader.hpp"

#include <algorithm>
#include <cmath>

namespace velmora::voice_rail {

float shown_gain(float gain) {
    return std::isfinite(gain) ? gain : 0.0f;
}

// Moving up is negative dy and raises the gain: 10 points up on a height of 50 adds 0.4. The
// height must not be 0.
float dragged_gain(float gain, float dy, float height) {
    return std::clamp(shown_gain(gain) - 2.0f * dy / height, 0.0f, kMaxGain);
}

FaderGeometry fader_geometry(const Rect& area, float gain, const StripMetrics& m) {
    const ImVec2 c = area.centre();
    // Half the track's length: 19 for an area 44 high, never below 4.
    const float h = std::max(area.height() - 6.0f, 8.0f) / 2.0f;
    const float b = std::clamp(shown_gain(gain) / kMaxGain, 0.0f, 1.0f) * 2.0f * h;
    const float t = std::clamp(0.72f * m.fader_width, 10.0f, 14.0f);
    const float thumb_y = c.y + h - b;
    FaderGeometry g;
    g.track = Rect{ImVec2(c.x - kTrackHalfWidth, c.y - h), ImVec2(c.x + kTrackHalfWidth, c.y + h)};
    g.fill = Rect{ImVec2(g.track.min.x, c.y + h - b), g.track.max};
    g.thumb = Rect{ImVec2(c.x - t / 2.0f, thumb_y - kThumbHeight / 2.0f),
                   ImVec2(c.x + t / 2.0f, thumb_y + kThumbHeight / 2.0f)};
    g.unity_from = ImVec2(c.x - 0.55f * t, c.y);
    g.unity_to = ImVec2(c.x + 0.55f * t, c.y);
    return g;
}

}  // namespace velmora::voice_rail
