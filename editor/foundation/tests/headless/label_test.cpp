/*
 * Draws labels in headless frames and compares three views of them: the recorded text with its
 * style and colour, the size of the ImGui item, and in one test the vertices themselves. The first
 * test covers the styled helpers, the second text full of format characters, and the last where
 * wrapped lines break. Line breaks are not read directly but deduced from the item's width and
 * height.
 */
#include "velmora/foundation/label.hpp"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "velmora/foundation/font_set.hpp"
#include "velmora/foundation/paint_recorder.hpp"
#include "velmora/foundation/style_font.hpp"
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
    // These lambdas give label() the one-argument shape the table needs. This one goes through the
    // overload that takes a tone, the next through the one that takes a plain colour.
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
            // The list may already hold vertices of the window, so the label's own begin at this
            // index.
            const int from = list->VtxBuffer.Size;
            c.draw("Ag");
            item_height = ImGui::GetItemRectSize().y;
            // If the label added no vertices, the colour falls back to 0 and the comparison below
            // fails, instead of reading past the buffer.
            drawn = from < list->VtxBuffer.Size ? list->VtxBuffer[from].col : 0;
        });
        const auto texts = ui.recorder().all<Text>();
        ASSERT_EQ(texts.size(), 1u) << c.name;
        EXPECT_EQ(texts[0].text, "Ag") << c.name;
        EXPECT_EQ(texts[0].style, c.style) << c.name;
        EXPECT_EQ(texts[0].colour, c.colour) << c.name;
        // The item is as tall as the asked size, not the baked one: 13 drawn from the 14 face must
        // measure 13.
        EXPECT_EQ(item_height, c.size) << c.name;
        // The recorder could agree with the request while something else was painted; the vertex
        // colour ties the record to what is really drawn.
        EXPECT_EQ(drawn, to_imu32(c.colour)) << c.name;
    }
}

TEST(Label, TextIsNeverReadAsAFormat) {
    HeadlessUi ui;
    // A printf-style call would interpret the percent signs, and ImGui hides what follows "##" in
    // widget labels. Both must come out as plain characters and count towards the width.
    const std::string hostile = "%s%n%d ##x";
    float width = 0.0f;
    float expected = 0.0f;
    ui.frame([&] {
        small_weak_label(hostile);
        width = ImGui::GetItemRectSize().x;
        // Measuring at the face's own FontSize matches the drawn label because the small style's
        // size, 12, is a baked size and needs no scaling.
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

// A wrapped label breaks at spaces, and a long path after a '/': never inside
// a number, nor after the '.' of a host name. The lines drawn show in the
// item's size: as wide as the widest, one line high each.
TEST(Label, WrappedLabelsBreakAtSpacesAndNeverInsideANumber) {
    struct Case {
        const char* text;
        const char* fitting;  // the width is this text's, plus half a pixel
        std::vector<std::string> lines;
    };
    // The first box is as wide as "p99[10s] 4.0", so a break at the last fitting character would
    // split 4.00. The whole number moves down instead. The second box ends inside the host name,
    // just past its '.', yet the address breaks after a '/'. The digits of the third are twice as
    // long as the box and still stay on one line, running over its edge.
    const Case cases[] = {
        {"p99[10s] 4.00 ms", "p99[10s] 4.0", {"p99[10s]", "4.00 ms"}},
        {"Failed: https://placeholder.invalid/voices/alto.zip",
         "Failed: https://placeholder.inv",
         {"Failed:", "https://placeholder.invalid/", "voices/alto.zip"}},
        {"12345678901234567890", "1234567890", {"12345678901234567890"}},
    };
    HeadlessUi ui;
    for (const Case& c : cases) {
        ImVec2 size;
        float expected_width = 0.0f;
        float line_height = 0.0f;
        ui.frame([&] {
            // Keeps the style's font current to the end of the frame body, so the widths and the
            // line height below are measured in the font the label uses.
            const StyleFont font(kBodyTextStyle);
            const auto width = [](std::string_view s) {
                return ImGui::CalcTextSize(s.data(), s.data() + s.size()).x;
            };
            // Without padding the child's whole width is available to the text. BeginChild reads
            // the padding as it opens, so the style can be popped straight after.
            ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0.0f, 0.0f));
            ImGui::BeginChild("wrap", ImVec2(width(c.fitting) + 0.5f, 400.0f));
            ImGui::PopStyleVar();
            wrapped_label(c.text, kBodyTextStyle, Rgba{0, 0, 0});
            // Must be read before EndChild, which makes the child window itself the last item.
            size = ImGui::GetItemRectSize();
            ImGui::EndChild();
            for (const std::string& line : c.lines) {
                expected_width = std::max(expected_width, width(line));
            }
            line_height = ImGui::GetTextLineHeight();
        });
        EXPECT_EQ(size.x, std::ceil(expected_width)) << c.text;
        // The height gives the number of lines: the address needs three line heights, the long
        // number one.
        EXPECT_EQ(size.y, line_height * static_cast<float>(c.lines.size())) << c.text;
    }
}

}  // namespace
}  // namespace velmora::foundation
