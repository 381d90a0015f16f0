#pragma once

#include "velmora/foundation/rgba.hpp"

namespace velmora::voice_rail {

using foundation::Rgba;

// The colours of a voice card's mixer strip. Colours are unmultiplied; the
// translucent ones are the design's opacities as alpha bytes.
inline constexpr Rgba kAccent{219, 39, 119};  // the editor's accent, never a portrait's
inline constexpr Rgba kTrackGrey{203, 213, 225};
inline constexpr Rgba kMeterBackground{226, 232, 240};
inline constexpr Rgba kUnlitSegment{203, 213, 225, 128};  // 50 %
inline constexpr Rgba kHotSegment{59, 130, 246};
inline constexpr Rgba kClipSegment{239, 68, 68};
inline constexpr Rgba kFaderFill{219, 39, 119, 217};     // the accent at 85 %
inline constexpr Rgba kUnityMark{100, 116, 139, 140};    // 55 %
inline constexpr Rgba kHoverOutline{255, 255, 255, 89};  // white at 35 %
inline constexpr Rgba kKnobFace{255, 255, 255};
// The meter of a muted voice.
inline constexpr Rgba kMutedMeter{100, 116, 139};
// The placeholder portrait's glyph.
inline constexpr Rgba kPlaceholderGlyph{255, 255, 255};
// A portrait image's tint: none.
inline constexpr Rgba kNoTint{255, 255, 255};

// `colour` with its alpha scaled by `factor` (byte × factor + 0.5, truncated,
// within 0 to 255); the colour bytes stay, as they are unmultiplied.
[[nodiscard]] Rgba scale_alpha(Rgba colour, float factor);

// A card's strip colour: the voice's accent on the active channel, else the
// accent at 80 % alpha.
[[nodiscard]] Rgba strip_colour(Rgba accent, bool active);

// The fill of the active card's frame: the accent at 14 % alpha.
[[nodiscard]] Rgba active_card_fill(Rgba accent);

// The placeholder portrait's fill: `colour` itself when active, else at 70 %
// alpha.
[[nodiscard]] Rgba placeholder_fill(Rgba colour, bool active);

// The corner radius of a portrait image of `side` points: 0.18 × side within
// 4 to 6, rounded half away from zero.
[[nodiscard]] float portrait_radius(float side);

// The placeholder's corner radius and its glyph's size, in points.
inline constexpr float kPlaceholderRadius = 6.0f;
inline constexpr float kPlaceholderGlyphSize = 15.0f;

}  // namespace velmora::voice_rail
