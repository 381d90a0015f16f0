// The editor program's settings window, driven under scripts/with-xvfb with
// xdotool in a scratch data folder: the language saved through the window,
// a malformed settings file left alone until a change, and a shortcut
// rebound on the Keybinds page and used by the next run.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "program_e2e.hpp"
#include "velmora/settings/keymap.hpp"
#include "velmora/settings/settings_file.hpp"
#include "velmora/ui_testing/e2e_process.hpp"

namespace velmora::app {
namespace {

using namespace std::chrono_literals;
using ui_testing::kQuitLimit;
using ui_testing::poll_until;
using ui_testing::read_text;

class SettingsE2e : public testing::ProgramE2e {
  protected:
    [[nodiscard]] std::filesystem::path settings_file() const {
        return app_paths().settings_path();
    }

    // Ctrl+, and the settings window's first page.
    // Whether the autosave writes the language within moments; the bound
    // allows a loaded machine.
    ::testing::AssertionResult saved_vietnamese() const {
        if (poll_until(
                [&] {
                    return read_text(settings_file()).find("language: vietnamese,\r\n") !=
                           std::string::npos;
                },
                5s)) {
            return ::testing::AssertionSuccess();
        }
        return ::testing::AssertionFailure() << read_text(settings_file());
    }

    void open_settings() {
        program->keys("ctrl+comma");
        const auto dialog = program->wait("settings.dialog", "Settings");
        ASSERT_TRUE(dialog.has_value()) << dialog.error();
    }

    // Window → Language → "Tiếng Việt".
    void pick_vietnamese() {
        ASSERT_TRUE(ui_testing::succeeded(program->click("settings.nav.window")));
        ASSERT_TRUE(ui_testing::succeeded(program->click("settings.page.window.language")));
        ASSERT_TRUE(ui_testing::succeeded(program->click("settings.page.window.language.item.1")));
    }

    // "Close", then Ctrl+Q, which quits.
    void close_and_quit() {
        ASSERT_TRUE(ui_testing::succeeded(program->click("settings.footer.close")));
        EXPECT_TRUE(ui_testing::succeeded(program->wait_gone("settings.dialog")));
        program->keys("ctrl+q");
        EXPECT_EQ(program->exit_within(kQuitLimit), std::optional<int>(0))
            << program->with_errors("Ctrl+Q did not end the program with status 0");
    }
};

TEST_F(SettingsE2e, CtrlCommaOpensSettingsAndTheLanguageIsSaved) {
    start();
    dismiss_setup();
    open_settings();
    pick_vietnamese();
    EXPECT_TRUE(saved_vietnamese());
    const auto title = program->wait("settings.dialog", "Cài đặt");
    EXPECT_TRUE(title.has_value()) << title.error();
    close_and_quit();
}

TEST_F(SettingsE2e, AMalformedFileIsKeptUntilAChange) {
    const std::string malformed = "(\n  language: klingon,\n  ((( not a settings file\n";
    std::filesystem::create_directories(settings_file().parent_path());
    std::ofstream(settings_file(), std::ios::binary) << malformed;
    start();
    dismiss_setup();
    // Idle for 3 s: nothing writes the file.
    std::this_thread::sleep_for(3s);
    EXPECT_EQ(read_text(settings_file()), malformed);
    EXPECT_FALSE(std::filesystem::exists(settings_file().string() + ".bad"));

    open_settings();
    pick_vietnamese();
    EXPECT_TRUE(
        poll_until([&] { return read_text(settings_file().string() + ".bad") == malformed; }, 5s));
    EXPECT_TRUE(saved_vietnamese());
    close_and_quit();
}

class KeybindsE2e : public SettingsE2e {};

TEST_F(KeybindsE2e, ARebindIsSavedAndShownByTheNextRun) {
    start();
    dismiss_setup();
    open_settings();
    ASSERT_TRUE(ui_testing::succeeded(program->click("settings.nav.keybinds")));
    ASSERT_TRUE(ui_testing::succeeded(program->click("keybinds.chord.save")));
    const auto listening = program->wait("keybinds.chord.save", "Press key…");
    ASSERT_TRUE(listening.has_value()) << listening.error();
    program->keys("ctrl+w", 40);
    const auto bound = program->wait("keybinds.chord.save", "Ctrl+W");
    EXPECT_TRUE(bound.has_value()) << bound.error();
    close_and_quit();

    const settings::AppSettings saved = settings::load_settings(app_paths(), 1);
    EXPECT_EQ(saved.keybinds.label(settings::KeyAction::Save), "Ctrl+W");

    start();
    dismiss_setup();
    ASSERT_TRUE(ui_testing::succeeded(program->click("menustrip.file")));
    const auto entry = program->wait("menustrip.file.save", "Ctrl+W");
    EXPECT_TRUE(entry.has_value()) << entry.error();
}

}  // namespace
}  // namespace velmora::app
