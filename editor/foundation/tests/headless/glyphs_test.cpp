/*
 * Looks up glyphs in the fonts a headless toolkit has loaded, to show that the families cover the
 * text and icons in use. The families are chains of merged faces, so some tests check which face a
 * glyph came from by its metrics or by the source names. The last test covers the other half of a
 * font request: the baked face picked for an asked size.
 */
#include <imgui.h>

#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "velmora/base/unicode.hpp"
#include "velmora/foundation/font_set.hpp"
#include "velmora/foundation/ph_icon.hpp"
#include "velmora/ui_testing/headless_ui.hpp"

namespace velmora::foundation {
namespace {

using ui_testing::HeadlessUi;

// Asks for 16 because it is itself a baked size, so the glyph metrics compared below are those of
// a face at its own size.
const ImFont* font_of(HeadlessUi& ui, FontFamily family) {
    return ui.toolkit().fonts->font(family, 16.0f).font;
}

TEST(Glyphs, TextFamiliesCoverVietnameseAndTheSymbolsInUse) {
    HeadlessUi ui;
    const std::string_view texts[] = {"Đếm sao", "—·…«»→⌫▶Δ×"};
    for (FontFamily family :
         {FontFamily::Proportional, FontFamily::Monospace, FontFamily::Serif, FontFamily::Italic}) {
        const ImFont* font = font_of(ui, family);
        for (std::string_view text : texts) {
            for (base::CodePoint c : base::code_points(text)) {
                // FindGlyphNoFallback returns null for a missing character. FindGlyph would return
                // the fallback glyph and hide the gap.
                EXPECT_NE(font->FindGlyphNoFallback(static_cast<ImWchar>(c.value)), nullptr)
                    << family_name(family) << " lacks U+" << std::hex
                    << static_cast<unsigned>(c.value);
            }
        }
    }
}

TEST(Glyphs, EveryIconIsInThePhosphorAndProportionalFamilies) {
    HeadlessUi ui;
    for (FontFamily family : {FontFamily::Phosphor, FontFamily::Proportional}) {
        const ImFont* font = font_of(ui, family);
        for (PhIcon icon : kAllIcons) {
            EXPECT_NE(font->FindGlyphNoFallback(static_cast<ImWchar>(icon.code_point())), nullptr)
                << family_name(family) << " lacks U+" << std::hex
                << static_cast<int>(icon.code_point());
        }
    }
}

TEST(Glyphs, PhosphorFamilyFallsBackToSans) {
    HeadlessUi ui;
    const ImFontGlyph* in_phosphor = font_of(ui, FontFamily::Phosphor)->FindGlyphNoFallback('A');
    const ImFontGlyph* in_sans = font_of(ui, FontFamily::Proportional)->FindGlyphNoFallback('A');
    ASSERT_NE(in_phosphor, nullptr);
    ASSERT_NE(in_sans, nullptr);
    // Equal advances indicate that the letter comes from the same face at the same size in both
    // families.
    EXPECT_EQ(in_phosphor->AdvanceX, in_sans->AdvanceX);
}

TEST(Glyphs, ItalicFamilyIsSansObliqueOverSans) {
    HeadlessUi ui;
    const ImFont* italic = font_of(ui, FontFamily::Italic);
    // ConfigData lists the merged sources in order, and an earlier source wins where two have the
    // same character. Oblique must therefore stand before the upright face, which fills its gaps.
    ASSERT_GE(italic->ConfigDataCount, 2);
    EXPECT_STREQ(italic->ConfigData[0].Name, "DejaVu Sans Oblique 16");
    EXPECT_STREQ(italic->ConfigData[1].Name, "DejaVu Sans 16");
    // The slanted face, not the upright one: an "l" leans right, so its ink
    // starts and ends elsewhere than the upright letter's.
    const ImFontGlyph* slanted = italic->FindGlyphNoFallback('l');
    const ImFontGlyph* upright = font_of(ui, FontFamily::Proportional)->FindGlyphNoFallback('l');
    ASSERT_NE(slanted, nullptr);
    ASSERT_NE(upright, nullptr);
    // X0 and X1 bound the ink rather than the advance, and the slant of a tall thin letter widens
    // that ink.
    EXPECT_GT(slanted->X1 - slanted->X0, upright->X1 - upright->X0);
}

TEST(Glyphs, APrivateUsePointNoFontHasGivesNoGlyph) {
    HeadlessUi ui;
    // Outside DejaVu Sans's own U+EF00..U+EF19 and past Phosphor's last icon.
    const ImWchar missing = 0xEEFF;
    EXPECT_EQ(font_of(ui, FontFamily::Phosphor)->FindGlyphNoFallback(missing), nullptr);
    EXPECT_EQ(font_of(ui, FontFamily::Proportional)->FindGlyphNoFallback(missing), nullptr);
}

TEST(Glyphs, SizesComeFromTheNearestBakedSizeAtOrAbove) {
    HeadlessUi ui;
    const FontSet& fonts = *ui.toolkit().fonts;
    struct Case {
        float asked;
        float baked;
    };
    // Asking 8 gives 9 and asking 9.5 skips 9 for 12, while an exact 14 stays 14. Nothing is baked
    // above 20, so 40 gets the largest face.
    const Case cases[] = {{8.0f, 9.0f},   {9.5f, 12.0f},  {14.0f, 14.0f},
                          {15.0f, 16.0f}, {18.0f, 20.0f}, {40.0f, 20.0f}};
    for (const Case& c : cases) {
        const SizedFont f = fonts.font(FontFamily::Proportional, c.asked);
        EXPECT_EQ(f.font->FontSize, c.baked) << c.asked;
        // The asked size travels with the face, so text of size 15 can be drawn from the 16 face
        // and scaled down.
        EXPECT_EQ(f.size, c.asked);
    }
    // ImGui takes the first font of the atlas as its default when none is set, so the body text
    // face has to be loaded first.
    EXPECT_EQ(ImGui::GetIO().Fonts->Fonts[0],
              fonts.font(FontFamily::Proportional, kBodyTextSize).font);
}

}  // namespace
}  // namespace velmora::foundation
