// The Filesystem lane's settings, plugin and preset jobs.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "job_harness.hpp"
#include "velmora/base/fs.hpp"
#include "velmora/f0fxp/preset_file.hpp"
#include "velmora/settings/settings_file.hpp"
#include "velmora/test_support/scratch_folder.hpp"
#include "velmora/workers/testing/fake_worker_host.hpp"

namespace velmora::workers {
namespace {

namespace fs = std::filesystem;
using testing::failed_text;
using testing::FakeAnswer;
using testing::FakeWorkerHost;

// Runs the settings, plugin and preset jobs one at a time through a job harness, then checks both
// the result that comes back and what is left on disk. Everything is written below one scratch
// folder. Tests of jobs that open a dialog first install a fake host with scripted answers; each
// run takes the next answer and adds to the recorded calls. The harness's cancel flag keeps its
// value from run to run, so a test has to clear it before the next job that should finish.
class SettingsJobs : public ::testing::Test {
  protected:
    test_support::ScratchFolder dir_;
    // Built from dir_, so it has to stay declared after it: members are initialised in declaration
    // order.
    paths::AppPaths paths_ = paths::AppPaths::portable(dir_.path(), dir_ / "data");
    testing::JobHarness h_;

    // The caller gets the same object that the services hold, so it can read the recorded calls
    // after a run. Calling this again swaps in a new script and an empty call record.
    std::shared_ptr<FakeWorkerHost> host(std::vector<FakeAnswer> script) {
        auto fake = std::make_shared<FakeWorkerHost>(std::move(script));
        h_.services.host = fake;
        return fake;
    }

    static f0fxp::F0FxPreset preset(const std::string& package) {
        f0fxp::F0FxPreset p;
        p.layers.push_back({package, true});
        return p;
    }
};

TEST_F(SettingsJobs, DefaultsAsStoredInAFolderMadeForThem) {
    // The stored text's settings, written into a portable folder that has no
    // config folder yet.
    const paths::AppPaths golden_paths = paths::AppPaths::portable("/opt/v", "/velmora-test/data");
    // Made for fixed paths and a fixed count instead of the scratch folder, whose name would
    // otherwise get into the text and keep it from matching the golden file. Only paths_ decides
    // where the file is written.
    const settings::AppSettings defaults = settings::defaults_for(golden_paths, 8);
    ASSERT_FALSE(fs::exists(paths_.config_dir));
    h_.cancel = 1;  // not consulted
    const IoResult result = h_.run(SaveSettings{defaults, paths_});
    ASSERT_TRUE(std::holds_alternative<SettingsSaved>(result)) << failed_text(result);
    EXPECT_TRUE(std::get<SettingsSaved>(result).settings == defaults);
    EXPECT_EQ(base::read_file(paths_.settings_path()).value(),
              base::read_file(VELMORA_SETTINGS_GOLDEN).value());
}

TEST_F(SettingsJobs, FailureNamesTheStep) {
    // A regular file stands where the data folder belongs, so nothing can be created below it.
    // Unlike a missing permission, this also stops a test run as root.
    ASSERT_TRUE(base::write_file(dir_ / "blocker", "a file"));
    const auto blocked = paths::AppPaths::portable(dir_.path(), dir_ / "blocker");
    const std::string text =
        failed_text(h_.run(SaveSettings{settings::defaults_for(blocked, 2), blocked}));
    EXPECT_TRUE(text.starts_with("Save settings: ")) << text;
}

// A save loop killed at random points always leaves one complete settings
// file: the job replaces it crash-safely.
TEST_F(SettingsJobs, KilledDuringSavesLeavesOneOfThem) {
    const settings::AppSettings base_settings = settings::defaults_for(paths_, 2);
    // Puts a complete file in place before the first kill. The first child gets only about 3 ms
    // and may die before it finishes a save, so the default rate has to be an accepted value too.
    ASSERT_TRUE(std::holds_alternative<SettingsSaved>(h_.run(SaveSettings{base_settings, paths_})));
    std::set<std::uint32_t> saved;
    for (std::uint32_t i = 0; i < 64; ++i) {
        saved.insert(1000 + i);
    }
    saved.insert(base_settings.bg_update_fps);
    for (int round = 0; round < 8; ++round) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        // The child never leaves this block. It ends by SIGKILL alone, so it can't fall through
        // and run the rest of the tests a second time.
        if (child == 0) {
            testing::JobHarness loop;
            for (std::uint32_t i = 0;; i = (i + 1) % 64) {
                settings::AppSettings s = base_settings;
                s.bg_update_fps = 1000 + i;
                // Lengths run from 200 to 3350 characters. Writing a shorter text over a longer
                // one in place would leave a tail behind, and a partial write would cut the text
                // short, so either would show below.
                s.audio_device = std::string(200 + i * 50, 'd');  // lengths differ
                (void)loop.run(SaveSettings{s, paths_});
            }
        }
        // The waits grow from 3 to 52 ms in steps of 7, so the kills hit the loop at different
        // moments.
        std::this_thread::sleep_for(std::chrono::milliseconds(3 + round * 7));
        ASSERT_EQ(::kill(child, SIGKILL), 0);
        int status = 0;
        // Once the child is reaped it can't be writing any more, so the reads below see a file at
        // rest.
        ASSERT_EQ(::waitpid(child, &status, 0), child);

        const auto text = base::read_file(paths_.settings_path());
        ASSERT_TRUE(text.has_value());
        auto read = settings::read_settings(*text, settings::defaults_for(paths_, 2));
        ASSERT_TRUE(read.has_value()) << "round " << round;
        // The child writes rates 1000 to 1063. Any value other than these and the default would
        // come from a file that no save produced.
        EXPECT_TRUE(saved.contains(read->bg_update_fps)) << read->bg_update_fps;
        EXPECT_TRUE(text->ends_with(")"));
    }
}

TEST_F(SettingsJobs, RescanPlugins) {
    h_.cancel = 1;
    EXPECT_TRUE(std::holds_alternative<Cancelled>(h_.run(RescanPlugins{paths_})));
    h_.cancel = 0;
    const IoResult result = h_.run(RescanPlugins{paths_});
    ASSERT_TRUE(std::holds_alternative<PluginsRescanned>(result)) << failed_text(result);
}

TEST_F(SettingsJobs, LoadPreset) {
    const fs::path file = dir_ / "lift.f0fxp.ron";
    ASSERT_TRUE(f0fxp::write_preset_atomic(file, preset("fx.lift")));
    f0fxp::F0FxCatalog installed;
    // The package is registered without any controls, which is what makes the "depth" parameter
    // further down unknown.
    installed.insert_package("fx.lift");

    auto fake = host({FakeAnswer::dismissed(), FakeAnswer::chosen(file)});
    EXPECT_TRUE(std::holds_alternative<Cancelled>(h_.run(LoadF0FxPreset{installed})));
    // One dialog per run: the dismissed answer ends the first job, and the chosen file is left for
    // the second.
    ASSERT_EQ(fake->calls().size(), 1U);
    EXPECT_EQ(fake->calls()[0].pick, DialogPick::fixed(FixedDialog::LoadF0FxPreset));
    EXPECT_EQ(fake->calls()[0].pick.filters.at(0).name, "Velmora F0 FX preset");

    const IoResult loaded = h_.run(LoadF0FxPreset{installed});
    ASSERT_TRUE(std::holds_alternative<F0FxPresetLoaded>(loaded)) << failed_text(loaded);
    EXPECT_EQ(std::get<F0FxPresetLoaded>(loaded).path, file);
    EXPECT_EQ(std::get<F0FxPresetLoaded>(loaded).preset, preset("fx.lift"));

    // A preset file that is gone, and one whose installed package has no
    // such control: each fails with the preset error's text.
    const fs::path gone = dir_ / "gone.f0fxp.ron";
    const fs::path other = dir_ / "other.f0fxp.ron";
    f0fxp::F0FxPreset unknown = preset("fx.lift");
    unknown.parameters["fx.lift"]["depth"] = json::Value(0.5);
    ASSERT_TRUE(f0fxp::write_preset_atomic(other, unknown));
    fake = host({FakeAnswer::chosen(gone), FakeAnswer::chosen(other), FakeAnswer::chosen(file)});
    for (const fs::path& path : {gone, other}) {
        // Reading the same file directly gives the expected wording, so the test pins the job's
        // prefix and the passing on of the error, not the error text itself.
        const auto expected = f0fxp::read_preset(path, installed);
        ASSERT_FALSE(expected.has_value());
        EXPECT_EQ(failed_text(h_.run(LoadF0FxPreset{installed})),
                  "Load F0 FX preset: " + expected.error().display());
    }

    // The answer left in the script is the valid preset that loaded earlier, so it is the flag and
    // not the file that ends this run.
    h_.cancel = 1;  // after the dialog
    EXPECT_TRUE(std::holds_alternative<Cancelled>(h_.run(LoadF0FxPreset{installed})));
}

TEST_F(SettingsJobs, SavePresets) {
    // Chosen without an ending. The job adds ".f0fxp.ron", and the result has to report the
    // completed path.
    const fs::path chosen = dir_ / "mine";
    auto fake = host({FakeAnswer::dismissed(), FakeAnswer::chosen(chosen)});
    EXPECT_TRUE(std::holds_alternative<Cancelled>(h_.run(SaveF0FxPreset{preset("fx"), "a"})));
    const IoResult saved = h_.run(SaveF0FxPreset{preset("fx"), "mine.f0fxp.ron"});
    ASSERT_TRUE(std::holds_alternative<F0FxPresetSaved>(saved)) << failed_text(saved);
    EXPECT_EQ(std::get<F0FxPresetSaved>(saved).path, dir_ / "mine.f0fxp.ron");
    EXPECT_FALSE(std::get<F0FxPresetSaved>(saved).is_default);
    EXPECT_EQ(fake->calls().at(1).proposed, "mine.f0fxp.ron");
    EXPECT_EQ(fake->calls().at(1).pick, DialogPick::fixed(FixedDialog::SaveF0FxPreset));

    const fs::path default_path = paths_.default_f0fxp_path();
    h_.cancel = 1;
    EXPECT_TRUE(std::holds_alternative<Cancelled>(
        h_.run(SetDefaultF0FxPreset{preset("fx"), default_path})));
    // A cancelled job must not even create the folder for the default preset.
    EXPECT_FALSE(fs::exists(default_path.parent_path()));
    h_.cancel = 0;
    const IoResult set = h_.run(SetDefaultF0FxPreset{preset("fx"), default_path});
    ASSERT_TRUE(std::holds_alternative<F0FxPresetSaved>(set)) << failed_text(set);
    EXPECT_TRUE(std::get<F0FxPresetSaved>(set).is_default);
    EXPECT_TRUE(fs::is_regular_file(default_path));

    ASSERT_TRUE(base::write_file(dir_ / "file", "x"));
    EXPECT_TRUE(
        failed_text(h_.run(SetDefaultF0FxPreset{preset("fx"), dir_ / "file" / "d.f0fxp.ron"}))
            .starts_with("Set default F0 FX preset: "));
}

}  // namespace
}  // namespace velmora::workers
