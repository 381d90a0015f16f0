/*
 * Tests app behaviour that depends on state outside the call itself: whether the IO lane is busy,
 * whether the project is saved, and whether a runtime is installed. Each suite is an alias of the
 * same fixture, whose `start` builds an app and whose `gate` lets a test wait until a background
 * job has begun. The first two suites read the outcome from the return value and the status line,
 * and the saved-project one also from the pending action and the render log. The last compares the
 * settings handed to a render before and after a runtime folder is written.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "app_fixture.hpp"
#include "velmora/project/project_file.hpp"
#include "velmora/runtime/install.hpp"
#include "velmora/runtime/runtime_catalog.hpp"

namespace velmora::app {
namespace {

namespace fs = std::filesystem;
using testing::AppFixture;

using SubmitIo = AppFixture;

TEST_F(SubmitIo, ShowsTheLabelOrQueuedBehindARunningLane) {
    const auto app = start();
    const auto first = app->submit_io(workers::OpenProject{}, "Opening…");
    ASSERT_TRUE(first);
    EXPECT_EQ(app->status, "Opening…");
    // The second submission must meet a lane that is already working. Without this wait the first
    // job might not have begun, and the "Queued · " prefix would depend on thread timing.
    ASSERT_TRUE(gate->wait_started(1));

    const auto second = app->submit_io(workers::RestartEngine{}, "Restarting the engine…");
    ASSERT_TRUE(second);
    EXPECT_NE(*first, *second);
    EXPECT_EQ(app->status, "Queued · Restarting the engine…");
    // The task keeps the kind's own label.
    EXPECT_EQ(app->jobs.io.tasks().find(*first)->label, "Open project");
}

TEST_F(SubmitIo, AFullLaneRefusesTheJob) {
    const auto app = start();
    ASSERT_TRUE(app->submit_io(workers::OpenProject{}, "Opening…"));
    ASSERT_TRUE(gate->wait_started(1));
    // The running job does not count against the capacity: one runs, lane_capacity more wait, and
    // the submission after the loop is the first to be refused.
    for (std::size_t i = 0; i < workers::lane_capacity; ++i) {
        ASSERT_TRUE(app->submit_io(workers::OpenProject{}, "Opening…")) << i;
    }
    EXPECT_EQ(app->submit_io(workers::OpenProject{}, "Opening…"), std::nullopt);
    EXPECT_EQ(app->status, "Background worker unavailable");
}

using SavedProject = AppFixture;

TEST_F(SavedProject, GuardsActionsThatNeedASavedCleanProject) {
    const fs::path path = data / "saved.velmora";
    ASSERT_TRUE(project::save_with_settings(path, score::ScoreDocument{},
                                            project::VocalRenderSettings::cpu(1)));
    struct Case {
        const char* what;
        bool has_file;
        bool unsaved;
        app_state::ShellAction purpose;
        std::string status;  // empty: the path is given
        std::string warning;
    };
    // The third case has neither a file nor a clean state, and expects the missing-file message,
    // so that check takes precedence over the one for unsaved edits.
    const Case cases[] = {
        {"saved but edited", true, true, app_state::ShellAction::CompactCache,
         "Unsaved edits — save first to compact the project",
         "blocked: unsaved edits — cannot compact the project"},
        {"no project file", false, false, app_state::ShellAction::ImportReference,
         "Save the project first to import a reference track",
         "blocked: no project file on disk — cannot import a reference track"},
        {"no project file, compacting", false, true, app_state::ShellAction::CompactCache,
         "Save the project first to compact the project",
         "blocked: no project file on disk — cannot compact the project"},
        {"saved and clean", true, false, app_state::ShellAction::CompactCache, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto app = c.has_file ? start(settings(), path) : start();
        app->edit.unsaved = c.unsaved;
        // Status and log length are taken after start-up, so the checks below see just what the
        // guard itself changed.
        const std::string before = app->status;
        const std::size_t lines = app->render_progress.log.size();
        const auto given = app->require_saved_project(c.purpose);
        if (c.status.empty()) {
            EXPECT_EQ(given, path);
            EXPECT_EQ(app->status, before);
            EXPECT_EQ(app->pending_action, std::nullopt);
            EXPECT_EQ(app->render_progress.log.size(), lines);
            continue;
        }
        EXPECT_EQ(given, std::nullopt);
        EXPECT_EQ(app->status, c.status);
        // A refused action is remembered as pending, while the clean case leaves nothing pending.
        EXPECT_EQ(app->pending_action, c.purpose);
        ASSERT_EQ(app->render_progress.log.size(), lines + 1);
        const settings::RenderLogEntry& entry = app->render_progress.log.back();
        EXPECT_EQ(entry.message, c.warning);
        EXPECT_EQ(entry.level, settings::RenderLogLevel::Warn);
        EXPECT_EQ(entry.target, std::nullopt);
    }
}

using RenderSettings = AppFixture;

TEST_F(RenderSettings, FollowTheSettingsAndTheInstalledRuntime) {
    const auto app = start();
    // Zero workers must come out as one thread, whereas the 6 set further down passes through
    // unchanged.
    app->settings.cpu_workers = 0;
    // No runtime folder named "x" has been written, so the id is passed on as it stands and the
    // version stays empty.
    app->settings.active_runtime = "x";
    app->settings.timing_provider = settings::InferenceProvider::OpenVinoGpu;
    app->settings.pitch_provider = settings::InferenceProvider::Cuda;
    app->settings.vocoder_provider = settings::InferenceProvider::OpenVinoAuto;
    app->settings.diagnostic_collection = false;
    project::VocalRenderSettings expected;
    expected.timing_provider = "openvino_gpu";
    expected.pitch_provider = "cuda";
    expected.melspec_provider = "cpu";
    expected.vocoder_provider = "openvino_auto";
    expected.runtime_id = "x";
    expected.runtime_version = std::nullopt;
    expected.threads = 1;
    expected.diagnostic_collection = false;
    EXPECT_EQ(app->vocal_render_settings(), expected);

    const runtime::catalog::RuntimeMetadata* entry =
        runtime::catalog::host_runtime(runtime::catalog::catalog());
    ASSERT_NE(entry, nullptr);
    // The folder is named after the runtime's id and holds both the library and its metadata. It
    // has to exist before the second call, which then reports a version as well as the id.
    const fs::path folder = fs::path(app->settings.runtime_directory) / entry->id;
    data.file(folder / "libonnxruntime.so", "library");
    data.file(folder / runtime::install::kMetadataFile,
              runtime::install::format_metadata(*entry, folder / "libonnxruntime.so"));
    app->settings.active_runtime = entry->id;
    app->settings.cpu_workers = 6;
    const project::VocalRenderSettings installed = app->vocal_render_settings();
    EXPECT_EQ(installed.runtime_id, entry->id);
    EXPECT_EQ(installed.runtime_version, entry->version);
    EXPECT_EQ(installed.threads, 6u);
}

}  // namespace
}  // namespace velmora::app
