#pragma once

// What the tests that drive the real editor program share: a scratch
// portable data folder (VELMORA_PORTABLE_DIR) and the probe file
// (VELMORA_TEST_PROBE_OUT) set for the program they start, the pointer
// parked, and where the first-run setup window's own close button lies.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "velmora/main_window/dialog_windows.hpp"
#include "velmora/paths/app_paths.hpp"
#include "velmora/shell/dialog_window.hpp"
#include "velmora/test_support/scratch_folder.hpp"
#include "velmora/ui_testing/e2e_process.hpp"
#include "velmora/ui_testing/headless_ui.hpp"
#include "velmora/ui_testing/program_driver.hpp"

namespace velmora::app::testing {

class ProgramE2e : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(::setenv(paths::portable_variable.data(), portable().c_str(), 1), 0);
        ASSERT_EQ(::setenv("VELMORA_TEST_PROBE_OUT", probes().c_str(), 1), 0);
        ui_testing::ProgramDriver::park_pointer();
    }
    void TearDown() override {
        program.reset();
        ::unsetenv(paths::portable_variable.data());
        ::unsetenv("VELMORA_TEST_PROBE_OUT");
    }

    [[nodiscard]] std::filesystem::path portable() const { return folder / "portable"; }
    [[nodiscard]] std::filesystem::path probes() const { return folder / "probes.jsonl"; }
    [[nodiscard]] paths::AppPaths app_paths() const { return paths::AppPaths::discover(); }

    // Starts the editor and waits for its first probed frame. A start that
    // names a project and had to start its window twice is failed at once.
    void start(const std::vector<std::string>& args = {}) {
        const std::filesystem::path errors = folder / "err.txt";
        program =
            std::make_unique<ui_testing::ProgramDriver>(VELMORA_PROGRAM, args, probes(), errors);
        const auto ready = program->ready();
        ASSERT_TRUE(ready.has_value()) << ready.error();
        const auto retried = ui_testing::retried_project_start(args, errors);
        ASSERT_FALSE(retried.has_value()) << *retried;
    }

    // Closes the setup window an empty data folder opens on the first frame.
    void dismiss_setup() {
        const ImVec2 close = setup_close_button();
        const auto dismissed = program->dismiss_setup(close.x, close.y);
        ASSERT_TRUE(dismissed.has_value()) << dismissed.error();
    }

    // A note of its own on the demo's empty second voice: Alt+2, then the
    // pencil (B) drawn at window points 400 to 460 on the line y = 140.
    void draw_note_on_voice_two() {
        const auto voice =
            program->keys_until("alt+2", "status.summary", "Ch 2 · 0 notes · PPQ 480");
        ASSERT_TRUE(voice.has_value()) << voice.error();
        program->keys("b");
        program->drag(400.0f, 140.0f, 460.0f, 140.0f);
        const auto drawn = program->wait("status.summary", "Ch 2 · 1 notes · PPQ 480");
        ASSERT_TRUE(drawn.has_value()) << drawn.error();
    }

    // The centre of the setup window's close button at its first-use place,
    // from a headless frame of the same window at the editor's fonts.
    static ImVec2 setup_close_button() {
        ui_testing::HeadlessUi ui;
        ui.set_display_size(ImVec2(1280.0f, 800.0f));
        ImVec2 centre;
        ui.frame([&] {
            bool open = true;
            (void)shell::begin_dialog_window(
                main_window::dialog_window(main_window::DialogWindow::Setup), open, false);
            const ImVec2 pos = ImGui::GetWindowPos();
            const ImVec2 size = ImGui::GetWindowSize();
            const ImGuiStyle& style = ImGui::GetStyle();
            const float button = ImGui::GetFontSize();
            centre = ImVec2(pos.x + size.x - style.FramePadding.x - 0.5f * button,
                            pos.y + style.FramePadding.y + 0.5f * button);
            ImGui::End();
        });
        return centre;
    }

    test_support::ScratchFolder folder;
    std::unique_ptr<ui_testing::ProgramDriver> program;
};

}  // namespace velmora::app::testing
