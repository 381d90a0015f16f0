// The chrome that reports the editor's work, over the real application: the
// status row's warn count and cancel, the task counter and the Tasks window,
// "Rebuild stems" and the render strip opening the log.

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <variant>

#include "../app_fixture.hpp"
#include "../app_frame.hpp"
#include "velmora/app/velmora_app.hpp"
#include "velmora/shell/render_log.hpp"
#include "velmora/ui_testing/headless_ui.hpp"
#include "velmora/ui_testing/headless_window_loop.hpp"

namespace velmora::app {
namespace {

using testing::AppFrame;

using Chrome = testing::AppFixture;

std::string text_of(const ui_testing::HeadlessUi& ui, std::string_view name) {
    const foundation::ProbedItem* item = ui.probe(name);
    return item != nullptr && item->text ? *item->text : std::string("(none)");
}

foundation::Rect rect_of(const ui_testing::HeadlessUi& ui, std::string_view name) {
    const foundation::ProbedItem* item = ui.probe(name);
    EXPECT_NE(item, nullptr) << name;
    return item != nullptr ? item->rect : foundation::Rect{};
}

TEST_F(Chrome, RebuildCancelTasksAndTheLog) {
    const auto app = start();
    ui_testing::HeadlessUi ui;
    AppFrame window(*app);
    ui_testing::HeadlessWindowLoop loop(ui, platform, window);
    app->panels.show_setup = false;
    ui.frame();
    ui.frame();
    EXPECT_EQ(text_of(ui, "render_status.tasks"), "0 running · 0 queued");
    EXPECT_EQ(ui.probe("status.cancel"), nullptr);
    EXPECT_EQ(ui.probe("status.rebuild"), nullptr);
    {
        SCOPED_TRACE("The warn count counts the plan messages View › Warnings lists");
        app->warnings = {"Imported only source MIDI channel 2"};
        ui.frame();
        EXPECT_EQ(ui.probe("status.warn"), nullptr);
        app->previews.plan_messages = {"no phonemes for 'xyz'", "note 3 is too short"};
        ui.frame();
        EXPECT_EQ(text_of(ui, "status.warn"), "2 warn");
        app->previews.plan_messages.clear();
        app->warnings.clear();
    }
    {
        SCOPED_TRACE("Rebuild stems queues the bake");
        app->edit.sound_stale = true;
        app->transport.audition_tracks.push_back(playback::TrackBuffer{});
        ui.frame();
        EXPECT_EQ(text_of(ui, "status.stale"), "SOUND STALE");
        ui.click(rect_of(ui, "status.rebuild").centre());
        ASSERT_TRUE(gate->wait_started(1));
        EXPECT_TRUE(std::holds_alternative<workers::BakeStems>(gate->started_jobs().at(0)));
        ui.frame();
        EXPECT_EQ(text_of(ui, "render_status.tasks"), "1 running · 0 queued");
    }
    const std::optional<workers::TaskId> task = app->jobs.io.foreground_task();
    ASSERT_TRUE(task);
    {
        SCOPED_TRACE("Cancel, then Force stop");
        EXPECT_EQ(text_of(ui, "status.cancel"), "Cancel");
        ui.click(rect_of(ui, "status.cancel").centre());
        EXPECT_EQ(app->status, "Cancelling render…");
        EXPECT_TRUE(app->polling.state.cancel_requested.contains(*task));
        ui.frame();
        EXPECT_EQ(text_of(ui, "status.line"), "Cancelling render…");
        EXPECT_EQ(text_of(ui, "status.cancel"), "Force stop");
        ui.click(rect_of(ui, "status.cancel").centre());
        EXPECT_EQ(app->status, "Force stopping engine…");
    }
    {
        SCOPED_TRACE("the counter opens Tasks, whose Cancel fills the slot");
        app->polling.state.cancel_requested.clear();
        ui.click(rect_of(ui, "render_status.tasks").centre());
        EXPECT_TRUE(app->frame.tasks_window_open);
        ui.frame();
        ui.frame();
        const std::string cancel = "tasks.cancel." + std::to_string(*task);
        ui.click(rect_of(ui, cancel).centre());
        EXPECT_TRUE(app->polling.state.cancel_requested.contains(*task));
    }
    {
        SCOPED_TRACE("a strip click opens the log at its size");
        EXPECT_EQ(text_of(ui, "render_status.logs_label"), "Logs");
        ui.click(rect_of(ui, "render_status.strip").centre());
        EXPECT_TRUE(app->render_progress.log_window_open);
        ui.frame();
        const foundation::Rect log = rect_of(ui, "render_log.window");
        EXPECT_EQ(log.width(), shell::kLogWindowWidth);
        EXPECT_EQ(log.height(), shell::kLogWindowHeight);
    }
    gate->open();
}

}  // namespace
}  // namespace velmora::app
