// The action bar's Bake button in the editor program itself, run under
// scripts/with-xvfb: the real engine child bakes the demo song's voice with
// the basic test voice and the test language module, and the workspace
// project then holds the voice's stem. Coordinates come from the program's
// probe file (VELMORA_TEST_PROBE_OUT).

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "velmora/engine/engine_launch.hpp"
#include "velmora/paths/app_paths.hpp"
#include "velmora/store/project_store.hpp"
#include "velmora/test_support/scratch_folder.hpp"
#include "velmora/testlang/test_language.hpp"
#include "velmora/ui_testing/e2e_process.hpp"
#include "velmora/ui_testing/probe_file.hpp"

namespace velmora::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Start-up, the bake and the quit each take seconds of processor time in the
// test build, more on a busy machine; the quit includes the leak check.
constexpr auto kStartLimit = 60s;
constexpr auto kBakeLimit = 180s;
constexpr auto kQuitLimit = 20s;
constexpr auto kClickEffectLimit = 10s;

class BakeButtonE2e : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(::setenv(paths::portable_variable.data(), portable().c_str(), 1), 0);
        ASSERT_EQ(::setenv("VELMORA_TEST_PROBE_OUT", probes().c_str(), 1), 0);
        ASSERT_EQ(::setenv(engine::kEngineBinVariable.data(), QUORVANTEL_PROGRAM, 1), 0);
        ASSERT_NE(std::getenv(engine::kOrtLibVariable.data()), nullptr);
        (void)ui_testing::command_output("xdotool mousemove 1919 1079 2>/dev/null");
    }
    void TearDown() override {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            (void)ui_testing::wait_exit(pid_);
        }
        ::unsetenv(paths::portable_variable.data());
        ::unsetenv("VELMORA_TEST_PROBE_OUT");
        ::unsetenv(engine::kEngineBinVariable.data());
    }

    [[nodiscard]] fs::path portable() const { return folder / "portable"; }
    [[nodiscard]] fs::path probes() const { return folder / "probes.jsonl"; }
    [[nodiscard]] std::string log() const { return ui_testing::read_text(folder / "err.txt"); }

    // Whether the program ended within `limit`, with its status.
    std::optional<int> exit_within(std::chrono::milliseconds limit) {
        const auto until = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < until) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(20ms);
        }
        return std::nullopt;
    }

    // Whether the probe file stops naming `name` within `limit`.
    [[nodiscard]] bool gone_within(std::string_view name, std::chrono::milliseconds limit) const {
        const auto until = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < until) {
            const auto records = ui_testing::read_probe_file(probes());
            if (records && ui_testing::find_probe(*records, name) == nullptr) {
                return true;
            }
            std::this_thread::sleep_for(100ms);
        }
        return false;
    }

    // Whether the program still shows a window.
    [[nodiscard]] bool window_shown() const {
        return !ui_testing::command_output("xdotool search --onlyvisible --pid " +
                                           std::to_string(pid_) + " 2>/dev/null")
                    .empty();
    }

    // Clicks the probed item `name` until it is gone from the probe file,
    // within `limit`. A window's first frames may still move it, so a click
    // waits for the same rectangle in two readings; a busy program may take
    // seconds to draw the frame without it, and a second click before then
    // would land on what lies beneath.
    bool click_away(const std::string& window, std::string_view name,
                    std::chrono::milliseconds limit) const {
        const auto until = std::chrono::steady_clock::now() + limit;
        std::optional<ui_testing::ProbeRecord> last;
        while (std::chrono::steady_clock::now() < until) {
            const auto records = ui_testing::read_probe_file(probes());
            if (records) {
                const ui_testing::ProbeRecord* item = ui_testing::find_probe(*records, name);
                if (item == nullptr) {
                    return true;
                }
                if (last && *last == *item) {
                    ui_testing::click_probe(window, *item);
                    last.reset();
                    if (gone_within(name, kClickEffectLimit)) {
                        return true;
                    }
                    continue;
                }
                last = *item;
            }
            std::this_thread::sleep_for(300ms);
        }
        return false;
    }

    test_support::ScratchFolder folder;
    pid_t pid_ = -1;
};

// Whether the project at `path` holds a stem clip of `track`; false while it
// is missing or cannot be read yet.
bool holds_stem(const fs::path& path, std::string_view track) {
    if (!fs::exists(path)) {
        return false;
    }
    auto store = store::ProjectStore::open_existing(path);
    if (!store) {
        return false;
    }
    const auto stems = store->audio_entries_by_role(store::AudioRole::Stem);
    return stems && std::ranges::any_of(
                        *stems, [&](const store::AudioEntry& e) { return e.track_id == track; });
}

TEST_F(BakeButtonE2e, TheBakeButtonBakesTheVoiceThroughTheEngine) {
    const paths::AppPaths app_paths = paths::AppPaths::discover();
    // The basic test voice as the default voice, and the test language
    // module for the demo song's lyrics.
    const fs::path voice = app_paths.models_dir() / "basic";
    fs::create_directories(voice);
    for (const fs::directory_entry& file :
         fs::directory_iterator(fs::path(VELMORA_TESTVOICE_DIR) / "basic")) {
        fs::copy_file(file.path(), voice / file.path().filename());
    }
    auto installed = testlang::install(app_paths.plugins_dir());
    ASSERT_TRUE(installed) << installed.error().message();
    fs::create_directories(app_paths.settings_path().parent_path());
    std::ofstream(app_paths.settings_path())
        << "(\n  default_model_path: \"" << voice.string() << "\",\n)\n";

    pid_ = ui_testing::start_program(VELMORA_PROGRAM, {}, folder / "err.txt");
    ASSERT_GT(pid_, 0);
    const auto later = ui_testing::wait_for_probe(probes(), "setup.later", std::nullopt,
                                                  std::chrono::milliseconds(kStartLimit));
    ASSERT_TRUE(later.has_value()) << later.error() << "\n" << log();
    const std::string window = ui_testing::window_of(pid_);
    ASSERT_FALSE(window.empty()) << log();
    ASSERT_TRUE(click_away(window, "setup.later", 40s)) << "the setup window stayed open\n"
                                                        << log();

    const auto bake = ui_testing::wait_for_probe(probes(), "action_bar.bake");
    ASSERT_TRUE(bake.has_value()) << bake.error() << "\n" << log();
    ui_testing::click_probe(window, *bake);

    const fs::path project = app_paths.workspace_project_path();
    const auto until = std::chrono::steady_clock::now() + kBakeLimit;
    bool baked = false;
    while (!baked && std::chrono::steady_clock::now() < until) {
        baked = holds_stem(project, "voice-1");
        if (!baked) {
            std::this_thread::sleep_for(250ms);
        }
    }
    ASSERT_TRUE(baked) << "no stem of voice-1 in " << project << "\n" << log();

    // The keys go to the focused window, as a user's do; a press the busy
    // program missed is repeated while its window stays.
    for (int attempt = 0; attempt < 3 && window_shown(); ++attempt) {
        (void)ui_testing::command_output("xdotool windowfocus --sync " + window +
                                         " key ctrl+q 2>/dev/null");
        const auto until = std::chrono::steady_clock::now() + 5s;
        while (window_shown() && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(100ms);
        }
    }
    const bool closed = !window_shown();
    const std::optional<int> status = exit_within(kQuitLimit);
    ASSERT_TRUE(status.has_value())
        << "Ctrl+Q did not end the program; its window " << (closed ? "closed" : "stayed") << "\n"
        << ui_testing::read_text(probes()) << log();
    EXPECT_EQ(*status, 0) << log();
}

}  // namespace
}  // namespace velmora::app
