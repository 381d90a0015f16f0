#pragma once

#include <array>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include <imgui.h>

#include "velmora/foundation/font_definitions.hpp"
#include "velmora/foundation/font_family.hpp"
#include "velmora/foundation/styled_text.hpp"

namespace velmora::foundation {

// The sizes each family is baked at, in points: the views draw text and icons
// from 9 to 16 points, and a little larger for headings. ImGui 1.90
// rasterises fixed sizes, so text is drawn from the nearest baked face at or
// above the size asked (the largest for anything larger), scaled to that size
// (`SizedFont::size`; `StyleFont`, style_font.hpp, for ImGui's own widgets).
inline constexpr std::array<float, 5> kBakedSizes{9.0f, 12.0f, 14.0f, 16.0f, 20.0f};

// The size of body text, the context's default font.
inline constexpr float kBodyTextSize = 14.0f;
static_assert(kBodyTextStyle.size == kBodyTextSize);

// The code points every face is loaded for: Latin through Latin Extended
// Additional with the combining marks, Greek, General Punctuation, arrows, the
// minus sign, "⌫", "▶", "●" and the private-use block of the icons.
[[nodiscard]] std::span<const ImWchar> font_glyph_ranges();

// A baked font and the pixel size to draw it at.
struct SizedFont {
    ImFont* font = nullptr;
    float size = 0.0f;
};

// The fonts of one atlas, by family and baked size. It keeps the font data of
// its definitions alive, as ImGui reads them in place; it must outlive the
// atlas's use.
class FontSet {
  public:
    FontSet() = default;

    // The font to draw `family` at `size_pt` points with.
    [[nodiscard]] SizedFont font(FontFamily family, float size_pt) const;
    [[nodiscard]] float scale() const { return scale_; }

  private:
    friend std::expected<FontSet, std::string> add_fonts(ImFontAtlas&, const FontDefinitions&,
                                                         float);
    float scale_ = 1.0f;
    std::array<std::array<ImFont*, kBakedSizes.size()>, kFontFamilies.size()> fonts_{};
    std::vector<std::shared_ptr<const void>> keep_alive_;
};

// Adds every family of `defs` to `atlas` at the baked sizes times `scale`, each
// family as its first face with the later faces merged in. The atlas is not
// built. The proportional family at the body size comes first, so it is the
// context's default font. A family without faces, or naming a key the
// definitions lack, is an error and adds nothing.
[[nodiscard]] std::expected<FontSet, std::string> add_fonts(ImFontAtlas& atlas,
                                                            const FontDefinitions& defs,
                                                            float scale);

}  // namespace velmora::foundation
