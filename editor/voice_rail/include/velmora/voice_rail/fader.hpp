#pragma once

#include "velmora/foundation/rect.hpp"
#include "velmora/voice_rail/strip_layout.hpp"

namespace velmora::voice_rail {

using foundation::Rect;

inline constexpr float kMaxGain = 2.0f;
inline constexpr float kUnityGain = 1.0f;
inline constexpr float kTrackHalfWidth = 1.25f;
inline constexpr float kTrackRounding = 1.0f;
inline constexpr float kThumbHeight = 5.0f;
inline constexpr float kThumbRounding = 3.0f;

inline constexpr const char* kFaderHoverText = "Gain: drag · double-click = 0 dB";

// The gain as the fader shows it and moves it: a gain that is not finite
// counts as 0, silent, as the mix plays it.
[[nodiscard]] float shown_gain(float gain);

// The gain after a drag step of `dy` points (down is positive) on a fader of
// `height` H: clamp(gain − 2 dy / H, 0, 2), from the shown gain.
[[nodiscard]] float dragged_gain(float gain, float dy, float height);

// Where the fader's parts lie in its `area` (fader width × H): the track
// (2.5 points wide, max(H − 6, 8) long, centred), the filled part from the
// bottom up to the gain (linear: the bottom is 0, the middle unity, the top
// 2.0), the thumb (clamp(0.72 × fader width, 10, 14) × 5, centred on the
// fill's top) and the unity mark's ends (1.1 thumb widths at the middle).
struct FaderGeometry {
    Rect track;
    Rect fill;
    Rect thumb;
    ImVec2 unity_from;
    ImVec2 unity_to;
};
[[nodiscard]] FaderGeometry fader_geometry(const Rect& area, float gain,
                                           const StripMetrics& m = kStripMetrics);

}  // namespace velmora::voice_rail
