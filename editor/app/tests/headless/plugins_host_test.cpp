// The plugins window as the application hosts it: the rescan jobs it asks
// for, a refused rescan, and the refresh after a toggle.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "../app_fixture.hpp"
#include "velmora/app/velmora_app.hpp"
#include "velmora/ui_testing/headless_ui.hpp"
#include "velmora/workers/task_coordinator.hpp"

namespace velmora::app {
namespace {

using PluginsHost = testing::AppFixture;

const foundation::ProbedItem& probe(const ui_testing::HeadlessUi& ui, std::string_view name) {
    const foundation::ProbedItem* item = ui.probe(name);
    EXPECT_NE(item, nullptr) << name;
    static const foundation::ProbedItem none;
    return item != nullptr ? *item : none;
}

std::size_t rescans(const VelmoraApp& app) {
    const workers::QueueSnapshot snapshot = app.jobs.io.queue_snapshot();
    std::size_t n = snapshot.running == "Rescan plugins" ? 1 : 0;
    return n + static_cast<std::size_t>(std::ranges::count(snapshot.waiting, "Rescan plugins"));
}

TEST_F(PluginsHost, ReloadQueuesRescansAndAFullQueueShowsOnTheStatusLine) {
    const auto app = start();
    ASSERT_TRUE(app->panels.plugins_ui.loaded);
    app->frame.show_plugins = true;
    ui_testing::HeadlessUi ui;
    ui.set_host_window(false);
    ui.frame([&] { app->plugins_window_frame(); });
    ui.frame();

    // Each press queues one more rescan, carrying this frame's paths.
    ui.click(probe(ui, "plugins.reload").rect.centre());
    EXPECT_EQ(app->panels.plugins_ui.status, "Reloading…");
    ASSERT_TRUE(gate->wait_started(1));
    const auto started = gate->started_jobs();
    ASSERT_EQ(started.size(), 1U);
    ASSERT_TRUE(std::holds_alternative<workers::RescanPlugins>(started[0]));
    EXPECT_EQ(std::get<workers::RescanPlugins>(started[0]).paths.plugins_dir(),
              paths::AppPaths::discover().plugins_dir());
    ui.frame();
    ui.click(probe(ui, "plugins.reload").rect.centre());
    EXPECT_EQ(rescans(*app), 2U);

    // With the lane's waiting list full, the refusal is the status line's.
    while (app->jobs.io.queue_snapshot().waiting.size() < workers::lane_capacity) {
        ASSERT_TRUE(app->submit_io(workers::OpenProject{}, "Opening…"));
    }
    app->status.clear();
    ui.frame();
    ui.click(probe(ui, "plugins.reload").rect.centre());
    EXPECT_EQ(app->status, "Filesystem task queue is full (capacity 64)");
    EXPECT_EQ(app->panels.plugins_ui.status, "Reloading…");
    EXPECT_TRUE(app->frame.show_plugins);
}

TEST_F(PluginsHost, AToggleRefreshesThePluginStateOfTheEditor) {
    const auto app = start();
    ASSERT_FALSE(app->language_modules.empty());
    app->frame.show_plugins = true;
    ui_testing::HeadlessUi ui;
    ui.set_host_window(false);
    ui.frame([&] { app->plugins_window_frame(); });
    ui.frame();
    app->edit = app_state::EditFlags{};
    const std::string box = "plugins.row." + std::string(testlang::package_id) + ".enabled";
    ui.click(probe(ui, box).rect.centre());

    // The language module is gone from the editor, in Plan the sound is
    // stale, and the choice is in state.toml.
    EXPECT_TRUE(app->language_modules.empty());
    EXPECT_TRUE(app->edit.sound_stale);
    const auto file =
        plugins::store::PluginStateFile::load(paths::AppPaths::discover().plugins_dir());
    EXPECT_EQ(file.enabled.at(std::string(testlang::package_id)), false);
    app->edit = app_state::EditFlags{};
    ui.frame();
    EXPECT_FALSE(app->edit.sound_stale);
}

}  // namespace
}  // namespace velmora::app
