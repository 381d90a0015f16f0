#pragma once

// How the piano roll's fixed furniture looks: backgrounds, pitch rows, the
// ruler, the tempo markers, the read-only veil and the keys column. Sizes
// are points.

#include <cstdint>
#include <string_view>

#include "velmora/foundation/rect.hpp"
#include "velmora/foundation/rgba.hpp"
#include "velmora/piano_roll/short_text.hpp"

namespace velmora::piano_roll {

inline constexpr foundation::Rgba kWhite{255, 255, 255};
inline constexpr foundation::Rgba kBlackKeyRowFill{248, 250, 252};
inline constexpr foundation::Rgba kRowLineColour{226, 232, 240};
inline constexpr float kRowLineWidth = 0.5f;
// Under the keys column, in the band and the lanes area.
inline constexpr foundation::Rgba kKeysStripFill{241, 245, 249};

// The ruler: "BAR" at its left, beat ticks, bar badges with their numbers.
inline constexpr std::string_view kBarWord = "BAR";
inline constexpr float kBarWordInset = 10.0f;
inline constexpr float kBarWordSize = 10.0f;
inline constexpr foundation::Rgba kBarWordColour{148, 163, 184};
inline constexpr float kRulerMiddle = 16.0f;  // below the panel top
inline constexpr float kBeatTickHeight = 8.0f;
inline constexpr foundation::Rgba kBeatTickColour{203, 213, 225};
inline constexpr foundation::Rgba kBeatGridColour{203, 213, 225, 180};
inline constexpr float kBadgeHalfWidth = 14.0f;
inline constexpr float kBadgeHalfHeight = 9.0f;
inline constexpr float kBadgeRounding = 3.0f;
inline constexpr foundation::Rgba kBadgeFill{226, 232, 240};
inline constexpr foundation::Rgba kBadgeOutline{203, 213, 225};
inline constexpr float kBarNumberSize = 11.0f;
inline constexpr foundation::Rgba kBarNumberColour{30, 41, 59};
// How far left of the grid a beat still counts.
inline constexpr float kBeatMargin = 2.0f;

// Tempo markers: a badge right of the point with the metronome and the bpm.
inline constexpr float kTempoMargin = 40.0f;  // culled this far outside the grid
inline constexpr float kTempoBadgeLeft = 1.0f;
inline constexpr float kTempoBadgeRight = 47.0f;
inline constexpr float kTempoBadgeHalfHeight = 8.0f;
inline constexpr foundation::Rgba kTempoBadgeFill{15, 118, 122, 40};
inline constexpr foundation::Rgba kTempoColour{59, 130, 246};
inline constexpr float kTempoIconX = 11.0f;
inline constexpr float kTempoIconSize = 11.0f;
inline constexpr float kTempoTextX = 29.0f;
inline constexpr float kTempoTextSize = 10.0f;
inline constexpr float kTempoTickHeight = 2.0f;
inline constexpr float kTempoTickWidth = 1.5f;

// The read-only veil over the grid outside Plan, and the Timing notice.
inline constexpr foundation::Rgba kVeilColour{0, 0, 0, 24};
inline constexpr std::string_view kTimingNotice =
    "Timing mode — notes read-only · press 1 for Plan";
inline constexpr float kNoticeInsetX = 10.0f;
inline constexpr float kNoticeInsetY = 8.0f;
inline constexpr float kNoticeSize = 10.5f;
inline constexpr foundation::Rgba kNoticeColour{148, 163, 184};

// The keys column.
inline constexpr float kKeyHeight = 17.0f;
inline constexpr float kBlackKeyShort = 12.0f;  // black keys end this far left of the grid
inline constexpr float kWhiteKeyShort = 1.0f;
inline constexpr float kKeyRounding = 1.0f;
inline constexpr foundation::Rgba kBlackKeyFill{51, 65, 85};
inline constexpr foundation::Rgba kWhiteKeyOutline{203, 213, 225};
inline constexpr float kKeyLabelInset = 6.0f;  // left of the grid
inline constexpr float kKeyLabelDown = 9.0f;   // below the row top
inline constexpr float kKeyLabelSize = 11.0f;
inline constexpr foundation::Rgba kKeyLabelColour{100, 116, 139};
inline constexpr float kGridEdgeWidth = 2.0f;
inline constexpr foundation::Rgba kGridEdgeColour{148, 163, 184};

// Pitch classes 1, 3, 6, 8 and 10.
[[nodiscard]] constexpr bool is_black_key(std::uint8_t key) {
    switch (key % 12) {
        case 1:
        case 3:
        case 6:
        case 8:
        case 10:
            return true;
        default:
            return false;
    }
}

// "C" and the octave of a C key (key 60 reads "C4").
[[nodiscard]] ShortText c_key_label(std::uint8_t key);

// The whole bpm a tempo marker shows: rounded half away from zero,
// saturated to the signed 32-bit range, 0 for a value that is not a number.
[[nodiscard]] std::int32_t marker_bpm(double bpm);

// Whether a tempo marker at `x` is drawn: within 40 points of the grid.
[[nodiscard]] constexpr bool tempo_marker_shown(float x, const foundation::Rect& grid) {
    return !(x < grid.min.x - kTempoMargin) && !(x > grid.max.x + kTempoMargin);
}

}  // namespace velmora::piano_roll
