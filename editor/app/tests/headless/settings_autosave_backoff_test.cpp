// The settings autosave against a configuration folder that cannot be
// written, with the real "Save settings" job on the lanes: failures back off
// and are logged once.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include "../app_fixture.hpp"
#include "../app_frame.hpp"
#include "velmora/app/velmora_app.hpp"
#include "velmora/test_support/small_volume.hpp"
#include "velmora/ui_testing/headless_ui.hpp"
#include "velmora/ui_testing/headless_window_loop.hpp"
#include "velmora/workers/jobs/run_io_job.hpp"

namespace velmora::app {
namespace {

using testing::AppFrame;

using namespace std::chrono_literals;

using SettingsAutosaveBackOff = testing::AppFixture;

TEST_F(SettingsAutosaveBackOff, AReadOnlyFolderIsTriedAtMostThreeTimesIn2sAndLoggedOnce) {
    std::string why;
    const auto volume = test_support::SmallVolume::mount(1 << 20, why);
    if (!volume) {
        GTEST_SKIP() << why;
    }
    ASSERT_TRUE(volume->make_read_only());
    // The data folder's configuration folder is the read-only volume.
    std::filesystem::create_directory_symlink(volume->path(), data / "config");

    AppServices real = services();
    real.lane_runner = workers::io_job_runner(std::make_shared<workers::JobServices>());
    const auto app = VelmoraApp::with_settings(settings(), std::nullopt, std::move(real));
    ui_testing::HeadlessUi ui;
    AppFrame window(*app);
    ui_testing::HeadlessWindowLoop loop(ui, platform, window);
    app->panels.show_setup = false;
    ASSERT_TRUE(app->settings.autosave);
    app->settings.snap_notes = !app->settings.snap_notes;

    std::set<settings::SaveTaskId> attempts;
    for (int i = 0; i < 120; ++i) {
        platform.clock.advance(std::chrono::nanoseconds(1'000'000'000 / 60));
        ui.frame();
        if (const auto& pending = app->settings_save.pending()) {
            attempts.insert(pending->task);
        }
        // The job's answer is taken in before the clock moves on.
        const auto until = std::chrono::steady_clock::now() + testing::kJobLimit;
        while (app->settings_save.pending() && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(5ms);
            ui.frame();
        }
        ASSERT_FALSE(app->settings_save.pending()) << "the save job did not end";
    }
    // The first at once, the next a second later, the third not before 3 s.
    EXPECT_GE(attempts.size(), 2u);
    EXPECT_LE(attempts.size(), 3u);
    ASSERT_TRUE(app->settings_save.retry_at().has_value());
    // The first failure is logged; its repeats are only counted.
    int failures = 0;
    for (const settings::RenderLogEntry& entry : app->render_progress.log) {
        failures += entry.message.find("Read-only file system") != std::string::npos ? 1 : 0;
    }
    EXPECT_EQ(failures, 1);
    EXPECT_FALSE(std::filesystem::exists(volume->path() / "settings.ron"));
}

}  // namespace
}  // namespace velmora::app
