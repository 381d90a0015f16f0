#include "velmora/foundation/link.hpp"

#include <gtest/gtest.h>

#include <imgui.h>

#include "velmora/foundation/paint_recorder.hpp"
#include "velmora/foundation/ui_probe.hpp"
#include "velmora/ui_testing/headless_ui.hpp"

namespace velmora::foundation {
namespace {

using ui_testing::HeadlessUi;

// The label in the hyperlink colour; hovered, an underline and the hand
// cursor; a click reported on the release, a press dragged too far none.
TEST(Link, DrawsHoversAndClicks) {
    HeadlessUi ui;
    Response r;
    int clicks = 0;
    ImGuiMouseCursor cursor = ImGuiMouseCursor_Arrow;
    ui.frame([&] {
        ImGui::SetCursorScreenPos(ImVec2(100.0f, 100.0f));
        r = link("ocornut/imgui");
        probe_item("link");
        clicks += r.clicked ? 1 : 0;
        cursor = ImGui::GetMouseCursor();
    });
    const Rect rect = ui.probe("link")->rect;
    EXPECT_EQ(rect.min.x, 100.0f);
    EXPECT_GT(rect.width(), 0.0f);
    const auto texts = ui.recorder().all<Text>();
    ASSERT_EQ(texts.size(), 1U);
    EXPECT_EQ(texts[0].text, "ocornut/imgui");
    EXPECT_EQ(texts[0].colour, ui.toolkit().theme.hyperlink);
    EXPECT_TRUE(ui.recorder().all<Line>().empty());
    EXPECT_FALSE(r.hovered);

    ui.move(rect.centre());
    ui.frame();
    EXPECT_TRUE(r.hovered);
    EXPECT_EQ(cursor, ImGuiMouseCursor_Hand);
    const auto lines = ui.recorder().all<Line>();
    ASSERT_EQ(lines.size(), 1U);
    EXPECT_EQ(lines[0].colour, ui.toolkit().theme.hyperlink);
    EXPECT_NEAR(lines[0].from.y, rect.max.y, 1.5f);

    ui.click(rect.centre());
    EXPECT_EQ(clicks, 1);
    // Released over the link, but more than the click travel from the press.
    ui.drag(ImVec2(rect.min.x + 1.0f, rect.centre().y), ImVec2(rect.max.x - 1.0f, rect.centre().y));
    EXPECT_EQ(clicks, 1);
}

}  // namespace
}  // namespace velmora::foundation
