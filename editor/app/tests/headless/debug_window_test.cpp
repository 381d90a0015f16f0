// The "Debug" window that debug mode opens beside the developer tools, over
// the application object in the headless window loop.

#include <gtest/gtest.h>

#include <sstream>
#include <string>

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

    ui.key(ImGuiKey_F12);
    ui.frame();
    EXPECT_EQ(ui.probe("debug.window"), nullptr);
}

}  // namespace
}  // namespace velmora::app
