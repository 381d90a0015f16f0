#include "velmora/foundation/label.hpp"

#include <cfloat>
#include <cmath>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "velmora/foundation/font_set.hpp"
#include "velmora/foundation/paint_recorder.hpp"
#include "velmora/ui_testing/headless_ui.hpp"

namespace velmora::foundation {
namespace {

using ui_testing::HeadlessUi;

TEST(Label, HelpersDrawTheirStyleAndToneAtTheirSize) {
    const Theme theme;
    struct Case {
        const char* name;
        std::function<void(std::string_view)> draw;
        TextStyle style;
        Rgba colour;
        float size;
    };
    const auto mono_error = [](std::string_view t) {
        label(t, kMonospaceTextStyle, TextTone::Error);
    };
    const auto heading = [](std::string_view t) {
        label(t, TextStyle{FontFamily::Italic, 15.0f}, Rgba{1, 2, 3});
    };
    const Case cases[] = {
        {"weak", weak_label, kBodyTextStyle, theme.muted, 14.0f},
        {"strong", strong_label, kBodyTextStyle, theme.text, 14.0f},
        {"small weak", small_weak_label, kSmallTextStyle, theme.muted, 12.0f},
        {"small strong", small_strong_label, kSmallTextStyle, theme.text, 12.0f},
        {"warning", warning_label, kBodyTextStyle, theme.warning, 14.0f},
        {"error", error_label, kBodyTextStyle, theme.error, 14.0f},
        {"monospace 13 from the 14 face", mono_error, kMonospaceTextStyle, theme.error, 13.0f},
        {"italic 15 from the 16 face", heading, TextStyle{FontFamily::Italic, 15.0f}, Rgba{1, 2, 3},
         15.0f},
    };
    HeadlessUi ui;
    for (const Case& c : cases) {
        float item_height = 0.0f;
        ImU32 drawn = 0;
        ui.frame([&] {
            ImDrawList* list = ImGui::GetWindowDrawList();
            const int from = list->VtxBuffer.Size;
            c.draw("Ag");
            item_height = ImGui::GetItemRectSize().y;
            drawn = from < list->VtxBuffer.Size ? list->VtxBuffer[from].col : 0;
        });
        const auto texts = ui.recorder().all<Text>();
        ASSERT_EQ(texts.size(), 1u) << c.name;
        EXPECT_EQ(texts[0].text, "Ag") << c.name;
        EXPECT_EQ(texts[0].style, c.style) << c.name;
        EXPECT_EQ(texts[0].colour, c.colour) << c.name;
        EXPECT_EQ(item_height, c.size) << c.name;
        EXPECT_EQ(drawn, to_imu32(c.colour)) << c.name;
    }
}

TEST(Label, TextIsNeverReadAsAFormat) {
    HeadlessUi ui;
    const std::string hostile = "%s%n%d ##x";
    float width = 0.0f;
    float expected = 0.0f;
    ui.frame([&] {
        small_weak_label(hostile);
        width = ImGui::GetItemRectSize().x;
        const SizedFont f = ui.toolkit().fonts->font(kSmallTextStyle.family, kSmallTextStyle.size);
        // ImGui rounds an item's text width up to whole pixels.
        expected =
            std::ceil(f.font->CalcTextSizeA(f.font->FontSize, FLT_MAX, 0.0f, hostile.c_str()).x);
    });
    const auto texts = ui.recorder().all<Text>();
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].text, hostile);
    EXPECT_EQ(width, expected);
}

}  // namespace
}  // namespace velmora::foundation
