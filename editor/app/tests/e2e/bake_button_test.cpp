// The action bar's Bake button in the editor program itself, run under
// scripts/with-xvfb: the real engine child bakes the demo song's voice with
// the basic test voice and the test language module, and the workspace
// project then holds the voice's stem. Coordinates come from the program's
// probe file (VELMORA_TEST_PROBE_OUT).

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "velmora/engine/engine_launch.hpp"
#include "velmora/paths/app_paths.hpp"
#include "velmora/store/project_store.hpp"
#include "velmora/test_support/scratch_folder.hpp"
#include "velmora/testlang/test_language.hpp"
#include "velmora/ui_testing/e2e_process.hpp"
#include "velmora/ui_testing/probe_file.hpp"
#include "velmora/ui_testing/program_driver.hpp"

namespace velmora::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The bake takes seconds of processor time in the test build, more on a
// busy machine.
constexpr auto kBakeLimit = 180s;
// A busy program may take seconds to draw the frame without the window a
// click closed; a second click before then would land on what lies beneath.
constexpr auto kClickEffectLimit = 10s;

class BakeButtonE2e : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(::setenv(paths::portable_variable.data(), portable().c_str(), 1), 0);
        ASSERT_EQ(::setenv("VELMORA_TEST_PROBE_OUT", probes().c_str(), 1), 0);
        ASSERT_EQ(::setenv(engine::kEngineBinVariable.data(), QUORVANTEL_PROGRAM, 1), 0);
        ASSERT_NE(std::getenv(engine::kOrtLibVariable.data()), nullptr);
        ui_testing::ProgramDriver::park_pointer();
    }
    void TearDown() override {
        ::unsetenv(paths::portable_variable.data());
        ::unsetenv("VELMORA_TEST_PROBE_OUT");
        ::unsetenv(engine::kEngineBinVariable.data());
    }

    [[nodiscard]] fs::path portable() const { return folder / "portable"; }
    [[nodiscard]] fs::path probes() const { return folder / "probes.jsonl"; }

    test_support::ScratchFolder folder;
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

// Whether the program's window still exists.
bool window_shown(const ui_testing::ProgramDriver& program) {
    return !ui_testing::command_output("xdotool getwindowname " + program.window() + " 2>/dev/null")
                .empty();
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

    ui_testing::ProgramDriver program(VELMORA_PROGRAM, {}, probes(), folder / "err.txt");
    const auto ready = program.ready("setup.later");
    ASSERT_TRUE(ready.has_value()) << ready.error();
    std::expected<void, std::string> closed = std::unexpected("not clicked");
    for (int attempt = 0; attempt < 3 && !closed; ++attempt) {
        // A click that finds no "Later" finds the window closed.
        const auto later = program.click("setup.later");
        closed = later ? program.wait_gone("setup.later", kClickEffectLimit)
                       : std::expected<void, std::string>{};
    }
    ASSERT_TRUE(closed.has_value()) << closed.error();

    const auto bake = program.click("action_bar.bake");
    ASSERT_TRUE(bake.has_value()) << bake.error();
    const fs::path project = app_paths.workspace_project_path();
    ASSERT_TRUE(ui_testing::poll_until([&] { return holds_stem(project, "voice-1"); }, kBakeLimit))
        << program.with_errors("no stem of voice-1 in " + project.string());

    // A press the busy program missed is repeated while its window stays.
    for (int attempt = 0; attempt < 3 && window_shown(program); ++attempt) {
        program.keys("ctrl+q");
        (void)ui_testing::poll_until([&] { return !window_shown(program); }, 5s);
    }
    const std::optional<int> status = program.exit_within(ui_testing::kQuitLimit);
    ASSERT_TRUE(status.has_value()) << program.with_errors("Ctrl+Q did not end the program\n" +
                                                           ui_testing::read_text(probes()));
    EXPECT_EQ(*status, 0) << program.with_errors("the program's exit status");
}

}  // namespace
}  // namespace velmora::app
