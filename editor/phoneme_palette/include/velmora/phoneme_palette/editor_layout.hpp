#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "velmora/foundation/rect.hpp"
#include "velmora/foundation/rgba.hpp"
#include "velmora/foundation/styled_text.hpp"

// Where the phoneme editor's pieces go and the colours only it uses, shared
// with the tests that read its geometry and pixels. Sizes are points; the
// functions take the UI scale.
namespace velmora::phoneme_palette {

// A chip: 12-point proportional text, the rectangle the text plus 14 × 6,
// the text 7 from the left edge, corner radius 4, fill alpha 36 of 255.
inline constexpr foundation::TextStyle kChipTextStyle = foundation::kSmallTextStyle;
inline constexpr float kChipPadX = 14.0f;
inline constexpr float kChipPadY = 6.0f;
inline constexpr float kChipTextInset = 7.0f;
inline constexpr float kChipRounding = 4.0f;
inline constexpr std::uint8_t kChipFillAlpha = 36;
// The gaps between chips of a note's row and of the palette, both ways.
inline constexpr float kChipRowGap = 4.0f;
inline constexpr float kPaletteChipGap = 3.0f;

// The "override" badge: small strong text in `kOverrideColour` on the same
// colour at alpha 40, margins 5 left and right and 1 top and bottom.
inline constexpr foundation::Rgba kOverrideColour{5, 150, 105};
inline constexpr std::uint8_t kBadgeFillAlpha = 40;
inline constexpr float kBadgeMarginX = 5.0f;
inline constexpr float kBadgeMarginY = 1.0f;
inline constexpr float kBadgeRounding = 3.0f;

// The legend: 8 × 8 swatches of radius 2, 4 before each name and 10 after it.
inline constexpr float kSwatchSize = 8.0f;
inline constexpr float kSwatchRounding = 2.0f;
inline constexpr float kSwatchGap = 4.0f;
inline constexpr float kLegendEntryGap = 10.0f;

// The palette frame: 1-point stroke, margin 8, radius 6; 4 before each
// group; its title at 12 points.
inline constexpr float kPaletteMargin = 8.0f;
inline constexpr float kPaletteRounding = 6.0f;
inline constexpr float kPaletteGroupGap = 4.0f;
inline constexpr float kSectionGap = 4.0f;  // above the palette and the action row
inline constexpr foundation::TextStyle kPaletteTitleStyle = foundation::kSmallTextStyle;

// The "Apply" button's fill.
inline constexpr foundation::Rgba kApplyFill{5, 150, 105};

// The texts.
inline constexpr const char* kPhoneTextHint = "f,u,o,N  ·  comma-separated";
inline constexpr const char* kSamePhraseHover =
    "Apply this phone override to matching phrases on this voice";

// The chip for text of `text_size`.
[[nodiscard]] ImVec2 chip_size(ImVec2 text_size, float scale);
// The badge for text of `text_size`.
[[nodiscard]] ImVec2 badge_size(ImVec2 text_size, float scale);

// Whether a chip `width` wide goes on the line after a chip ending at
// `previous_right`, `gap` later, and still ends within `right`.
[[nodiscard]] bool chip_fits_after(float previous_right, float width, float gap, float right);

// The legend row from `origin` (its top left), `row_height` tall: each role's
// swatch, centred vertically, and the left centre of its name.
struct LegendEntry {
    foundation::Rect swatch;
    ImVec2 name_at;
};
struct LegendLayout {
    std::array<LegendEntry, 4> entries;
    float width = 0.0f;
};
[[nodiscard]] LegendLayout legend_layout(ImVec2 origin, float row_height,
                                         std::span<const float, 4> name_widths, float scale);

}  // namespace velmora::phoneme_palette
