// The "Debug" window that debug mode opens beside the developer tools, over
// the application object in the headless window loop.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "../app_fixture.hpp"
#include "../app_frame.hpp"
#include "velmora/app/velmora_app.hpp"
#include "velmora/main_window/debug_rows.hpp"
#include "velmora/ui_testing/headless_ui.hpp"
#include "velmora/ui_testing/headless_window_loop.hpp"

namespace velmora::app {
namespace {

using testing::AppFrame;

using DebugWindow = testing::AppFixture;

TEST_F(DebugWindow, DebugModeShowsThePanelAndItsEventField) {
    // The plan of the first frame answers, with a log line of its own, only
    // once the line typed into the event field was checked.
    testing::PlanHold plans(preview_planner);
    const auto app = start();
    ui_testing::HeadlessUi ui;
    AppFrame window(*app);
    ui_testing::HeadlessWindowLoop loop(ui, platform, window);
    app->panels.show_setup = false;
    ui.frame();
    EXPECT_EQ(ui.probe("debug.window"), nullptr);

    ui.key(ImGuiKey_F12);
    ui.frame();
    const foundation::ProbedItem* debug = ui.probe("debug.window");
    ASSERT_NE(debug, nullptr);
    EXPECT_EQ(debug->rect.min.x, main_window::kDebugWindowX);
    EXPECT_EQ(debug->rect.min.y, main_window::kDebugWindowY);
    EXPECT_EQ(debug->rect.width(), main_window::kDebugWindowWidth);

    const foundation::ProbedItem* field = ui.probe("debug.event");
    ASSERT_NE(field, nullptr);
    ui.click(field->rect.centre());
    ui.text("abc");
    ui.key(ImGuiKey_Enter);
    ui.frame();
    ASSERT_FALSE(app->render_progress.log.empty());
    EXPECT_EQ(app->render_progress.log.back().message, "abc");
    EXPECT_EQ(app->render_progress.log.back().level, settings::RenderLogLevel::Info);
    plans.open();

    ui.key(ImGuiKey_F12);
    ui.frame();
    EXPECT_EQ(ui.probe("debug.window"), nullptr);
}

// A main window whose panels leave the central area no room still shows the
// developer windows, each inside it.
TEST_F(DebugWindow, ASmallMainWindowShowsTheDeveloperWindowsInsideIt) {
    const auto app = start();
    ui_testing::HeadlessUi ui;
    AppFrame window(*app);
    ui_testing::HeadlessWindowLoop loop(ui, platform, window);
    app->panels.show_setup = false;
    const ImVec2 display(500.0f, 400.0f);
    ui.set_display_size(display);
    ui.key(ImGuiKey_F12);
    for (int i = 0; i < 3; ++i) {
        ui.frame();
    }
    for (const char* name : {"dev_tools.window", "debug.window"}) {
        const foundation::ProbedItem* shown = ui.probe(name);
        ASSERT_NE(shown, nullptr) << name;
        EXPECT_GE(shown->rect.min.x, 0.0f) << name;
        EXPECT_GE(shown->rect.min.y, 0.0f) << name;
        EXPECT_LE(shown->rect.max.x, display.x) << name;
        EXPECT_LE(shown->rect.max.y, display.y) << name;
    }
}

// The vertices past each of a draw list's vertex offsets that its indices
// reach: none is beyond what a draw index can address, or the toolkit
// refuses the frame (and the glyphs past it would be drawn from the wrong
// vertices).
void expect_every_vertex_addressable(const ImDrawData& data) {
    constexpr auto kAddressable = std::uint64_t{std::numeric_limits<ImDrawIdx>::max()} + 1;
    for (int i = 0; i < data.CmdListsCount; ++i) {
        const ImDrawList& list = *data.CmdLists[i];
        std::vector<std::uint64_t> offsets;
        for (const ImDrawCmd& cmd : list.CmdBuffer) {
            offsets.push_back(cmd.VtxOffset);
        }
        offsets.push_back(static_cast<std::uint64_t>(list.VtxBuffer.Size));
        std::ranges::sort(offsets);
        for (std::size_t k = 0; k + 1 < offsets.size(); ++k) {
            EXPECT_LE(offsets[k + 1] - offsets[k], kAddressable)
                << list._OwnerName << ": vertices from " << offsets[k];
        }
    }
}

// The grid's selection row of a long song is one text of tens of thousands
// of glyphs: drawn whole, with the roll's overlays of every note beside it.
TEST_F(DebugWindow, TheDeveloperToolsDrawASongOfFiveThousandSelectedNotes) {
    const auto app = start();
    ui_testing::HeadlessUi ui;
    AppFrame window(*app);
    ui_testing::HeadlessWindowLoop loop(ui, platform, window);
    app->panels.show_setup = false;
    score::ScoreDocument& doc = app->make_document_unique();
    doc.notes.clear();
    for (std::uint32_t i = 0; i < 5000; ++i) {
        doc.notes.push_back(testing::note_on(0, i + 1, i * 120, i * 120 + 120));
        app->selection.insert(score::NoteId{i + 1});
    }
    doc.next_id = 5001;
    ui.key(ImGuiKey_F12);
    ui.frame();
    ASSERT_NE(ui.probe("debug.window"), nullptr);
    app->make_document_unique().set_tempo_point_preserving_wall(0, 110.0);
    ui.frame();
    ui.frame();
    EXPECT_NE(ui.probe("debug.window"), nullptr);
    EXPECT_EQ(app->document->notes.size(), 5000U);
    ASSERT_NE(ImGui::GetDrawData(), nullptr);
    expect_every_vertex_addressable(*ImGui::GetDrawData());
}

}  // namespace
}  // namespace velmora::app
