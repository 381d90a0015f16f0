/*
 * Draws frames through HeadlessUi and checks that probe_window files the current window's
 * rectangle under its own name, separate from the item that probe_item files. The first frame
 * probes a button and then a window of fixed place and size, and the lookups by name follow. A
 * last frame runs the same call with the toolkit's probe pointer cleared.
 */
#include <imgui.h>

#include <gtest/gtest.h>

#include "velmora/foundation/ui_probe.hpp"
#include "velmora/ui_testing/headless_ui.hpp"

namespace velmora::foundation {
namespace {

using ui_testing::HeadlessUi;

TEST(UiProbe, ProbeWindowRecordsTheCurrentWindowAndItemsStayApart) {
    HeadlessUi ui;
    ui.frame([] {
        ImGui::Button("inside");
        probe_item("button");
        ImGui::SetNextWindowPos(ImVec2(200.0f, 150.0f));
        ImGui::SetNextWindowSize(ImVec2(300.0f, 120.0f));
        ImGui::Begin("probed");
        ImGui::TextUnformatted("body");
        probe_window("probed.window");
        ImGui::End();
    });
    const ProbedItem* window = ui.probe("probed.window");
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->rect.min.x, 200.0f);
    EXPECT_EQ(window->rect.min.y, 150.0f);
    EXPECT_EQ(window->rect.max.x, 500.0f);
    // Position plus size: 200 + 300 = 500 across and 150 + 120 = 270 down.
    EXPECT_EQ(window->rect.max.y, 270.0f);
    EXPECT_FALSE(window->hover_text.has_value());
    // The latest item is still probed under its own name.
    ASSERT_NE(ui.probe("button"), nullptr);
    EXPECT_LT(ui.probe("button")->rect.max.y, 150.0f);

    // Without a probe attached nothing is recorded and nothing fails.
    ui.toolkit().probe = nullptr;
    ui.frame([] {
        ImGui::Begin("probed");
        probe_window("probed.window");
        ImGui::End();
    });
}

}  // namespace
}  // namespace velmora::foundation
