#include "velmora/ui_testing/headless_ui.hpp"

#include <imgui.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "velmora/foundation/font_set.hpp"

namespace velmora::ui_testing {
namespace {

// Also the setup of every headless test (ctest fixture velmora_headless_atlas):
// it leaves the editor's atlas in the build folder for the others to load.
TEST(HeadlessUi, EveryFamilyAndSizeComesFromTheSharedAtlas) {
    HeadlessUi ui;
    ImGui::SetCurrentContext(ui.context());
    ImFontAtlas* atlas = ImGui::GetIO().Fonts;
    ASSERT_TRUE(atlas->IsBuilt());
    for (foundation::FontFamily family : foundation::kFontFamilies) {
        for (float size : foundation::kBakedSizes) {
            const ImFont* font = ui.toolkit().fonts->font(family, size).font;
            ASSERT_NE(font, nullptr) << foundation::family_name(family) << " " << size;
            EXPECT_EQ(font->ContainerAtlas, atlas);
            EXPECT_EQ(font->FontSize, size) << foundation::family_name(family);
            EXPECT_NE(font->FindGlyphNoFallback(U'A'), nullptr);
        }
    }
    const ImFont* drawn_with = nullptr;
    ui.frame([&] { drawn_with = ImGui::GetFont(); });
    EXPECT_EQ(drawn_with,
              ui.toolkit()
                  .fonts->font(foundation::FontFamily::Proportional, foundation::kBodyTextSize)
                  .font);
    EXPECT_TRUE(std::filesystem::is_regular_file(VELMORA_BINARY_DIR "/headless_atlas.bin"));
}

}  // namespace
}  // namespace velmora::ui_testing
