#pragma once

#include <array>

#include "velmora/foundation/rect.hpp"

namespace velmora::voice_rail {

inline constexpr int kArcPoints = 33;
inline constexpr float kArcRadius = 0.76f;  // of the knob's radius
inline constexpr float kTrackArcFrom = 135.0f;
inline constexpr float kTrackArcTo = 405.0f;
inline constexpr float kArcTop = 270.0f;
inline constexpr float kTrackArcWidth = 1.4f;
inline constexpr float kValueArcWidth = 1.8f;
inline constexpr float kPointerWidth = 1.5f;
inline constexpr float kCentreDotRadius = 1.25f;

inline constexpr const char* kPanHoverText = "Pan left or right";

// The pan as the knob shows it and turns it: a pan that is not finite counts
// as 0, the centre.
[[nodiscard]] float shown_pan(float pan);

// The pan after a drag step of `dy` points (down is positive): clamp(pan −
// 0.016 dy, −1, 1), from the shown pan. Up turns right.
[[nodiscard]] float dragged_pan(float pan, float dy);

// The pointer's angle in degrees, on screen (clockwise from the positive x
// axis): 135 + clamp((pan + 1) / 2, 0, 1) × 270, so −1 points to the lower
// left, 0 straight up, +1 to the lower right.
[[nodiscard]] float knob_angle(float pan);

// An arc from `from` to `to` degrees, ascending.
struct Arc {
    float from = 0.0f;
    float to = 0.0f;

    friend bool operator==(const Arc&, const Arc&) = default;
};
// The value arc: between the top (270°) and the pointer's angle.
[[nodiscard]] Arc value_arc(float pan);

// kArcPoints points evenly spaced along `arc` at `radius` around `centre`.
[[nodiscard]] std::array<ImVec2, kArcPoints> arc_points(ImVec2 centre, float radius, Arc arc);

}  // namespace velmora::voice_rail
