/*
 * Pure arithmetic for chips, badge and legend: point constants are multiplied by the scale, while
 * the sizes and positions passed in are used as they are.
 */
#include "velmora/phoneme_palette/editor_layout.hpp"

namespace velmora::phoneme_palette {

ImVec2 chip_size(ImVec2 text_size, float scale) {
    return ImVec2(text_size.x + kChipPadX * scale, text_size.y + kChipPadY * scale);
}

ImVec2 badge_size(ImVec2 text_size, float scale) {
    return ImVec2(text_size.x + 2.0f * kBadgeMarginX * scale,
                  text_size.y + 2.0f * kBadgeMarginY * scale);
}

bool chip_fits_after(float previous_right, float width, float gap, float right) {
    // Ending exactly on the edge still fits: 100 + 4 + 30 against a `right` of 134 is true.
    return previous_right + gap + width <= right;
}

LegendLayout legend_layout(ImVec2 origin, float row_height, std::span<const float, 4> name_widths,
                           float scale) {
    LegendLayout out;
    const float swatch = kSwatchSize * scale;
    const float mid = origin.y + row_height * 0.5f;
    float x = origin.x;
    // At scale 1 from x = 0, the first swatch spans 0 to 8 and its name starts at 12; a name 20
    // wide ends at 32, so the next swatch starts at 42.
    for (std::size_t i = 0; i < out.entries.size(); ++i) {
        LegendEntry& e = out.entries[i];
        e.swatch = foundation::Rect{ImVec2(x, mid - swatch * 0.5f),
                                    ImVec2(x + swatch, mid + swatch * 0.5f)};
        e.name_at = ImVec2(x + swatch + kSwatchGap * scale, mid);
        x = e.name_at.x + name_widths[i];
        // No gap follows the last entry, so `width` ends at its name.
        if (i + 1 < out.entries.size()) {
            x += kLegendEntryGap * scale;
        }
    }
    out.width = x - origin.x;
    return out;
}

}  // namespace velmora::phoneme_palette
