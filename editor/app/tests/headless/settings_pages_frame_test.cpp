// The Keybinds and Export pages inside the settings window of the real
// application's frame over the fakes.

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <string_view>
#include <utility>

#include <imgui.h>

#include "../app_fixture.hpp"
#include "velmora/app/velmora_app.hpp"
#include "velmora/ui_testing/headless_ui.hpp"

namespace velmora::app {
namespace {

class SettingsPagesFrame : public testing::AppFixture {
  protected:
    void SetUp() override {
        AppFixture::SetUp();
        app = start();
        ASSERT_NE(app, nullptr);
        app->panels.show_setup = false;
        app->frame.show_settings = true;
        ui.set_host_window(false);
        ui.set_body([this] { app->ui(platform::FrameEvents{}, report_); });
        ui.frame();
        ui.frame();
    }
    void press(const std::string& name) {
        const foundation::ProbedItem* item = ui.probe(name);
        ASSERT_NE(item, nullptr) << name;
        ui.click(item->rect.centre());
    }

    ui_testing::HeadlessUi ui;
    std::unique_ptr<VelmoraApp> app;
    std::ostringstream report_;
};

TEST_F(SettingsPagesFrame, KeybindsCaptureInTheRealFrame) {
    press("settings.nav.keybinds");
    ui.frame();
    press("keybinds.chord.save");
    ui.frame();
    ui.key_down(ImGuiMod_Ctrl);
    ui.key(ImGuiKey_W);
    ui.key_up(ImGuiMod_Ctrl);
    ui.frame();
    EXPECT_EQ(app->settings.keybinds.label(settings::KeyAction::Save), "Ctrl+W");

    // F12 while listening binds F12, and the developer toggle still runs.
    const bool dev_tools = app->frame.show_dev_tools;
    press("keybinds.chord.save");
    ui.frame();
    ui.key(ImGuiKey_F12);
    ui.frame();
    EXPECT_EQ(app->settings.keybinds.label(settings::KeyAction::Save), "F12");
    EXPECT_NE(app->frame.show_dev_tools, dev_tools);
    EXPECT_EQ(app->status, "Debug mode ON — F12 to hide");
}

TEST_F(SettingsPagesFrame, ExportApplyIsOneUndoStep) {
    press("settings.nav.export");
    ui.frame();
    ASSERT_NE(ui.probe("stem.field"), nullptr);
    app->undo.clear();
    app->edit = app_state::EditFlags{};
    press("stem.field");
    ui.text(" x");
    ui.frame();
    press("stem.apply");
    ui.frame();
    EXPECT_EQ(app->document->meta.stem_export_template, "{{project}} - {{channel}}.wav x");
    EXPECT_EQ(app->undo.undo_snapshots().size(), 1U);
    EXPECT_TRUE(app->edit.unsaved);
    EXPECT_EQ(app->status, "Stem filename template updated");
    // Apply is disabled again: a second click changes nothing.
    press("stem.apply");
    ui.frame();
    EXPECT_EQ(app->undo.undo_snapshots().size(), 1U);

    app->do_undo();
    ui.frame();
    EXPECT_EQ(app->document->meta.stem_export_template, "{{project}} - {{channel}}.wav");
    press("stem.apply");
    ui.frame();
    EXPECT_EQ(app->document->meta.stem_export_template, "{{project}} - {{channel}}.wav x");
}

// Ctrl+A and then forty characters, a dozen of them Shift chords, all
// within one frame's events as a quick hand or a macro tool sends them
// (each chord's Ctrl or Shift let go before its key): the field holds the
// forty characters in order, and nothing of the template before them.
TEST_F(SettingsPagesFrame, QuickTypingReplacesTheTemplateWhole) {
    constexpr std::string_view kTyped = "{{project}}_{{channel_number}}(Take).wav";
    static_assert(kTyped.size() == 40);
    // The key a character is typed with, and whether Shift is held for it.
    const auto key_of = [](char c) -> std::pair<ImGuiKey, bool> {
        if (c >= 'a' && c <= 'z') {
            return {static_cast<ImGuiKey>(ImGuiKey_A + (c - 'a')), false};
        }
        if (c >= 'A' && c <= 'Z') {
            return {static_cast<ImGuiKey>(ImGuiKey_A + (c - 'A')), true};
        }
        switch (c) {
            case '{':
                return {ImGuiKey_LeftBracket, true};
            case '}':
                return {ImGuiKey_RightBracket, true};
            case '_':
                return {ImGuiKey_Minus, true};
            case '(':
                return {ImGuiKey_9, true};
            case ')':
                return {ImGuiKey_0, true};
            case '.':
                return {ImGuiKey_Period, false};
            default:
                ADD_FAILURE() << "no key for " << c;
                return {ImGuiKey_Space, false};
        }
    };
    press("settings.nav.export");
    ui.frame();
    press("stem.field");
    ui.frame();
    ASSERT_TRUE(ImGui::GetIO().WantTextInput);
    ui.queue_key_down(ImGuiMod_Ctrl);
    ui.frame();
    ui.queue_key_down(ImGuiKey_A);
    ui.queue_key_up(ImGuiMod_Ctrl);
    ui.queue_key_up(ImGuiKey_A);
    for (const char c : kTyped) {
        const auto [key, shift] = key_of(c);
        if (shift) {
            ui.queue_key_down(ImGuiMod_Shift);
        }
        ui.queue_key_down(key);
        ui.queue_text(std::string_view(&c, 1));
        if (shift) {
            ui.queue_key_up(ImGuiMod_Shift);
        }
        ui.queue_key_up(key);
    }
    ui.frame_queued();
    ui.frame();
    press("stem.apply");
    ui.frame();
    EXPECT_EQ(app->document->meta.stem_export_template, kTyped);
}

}  // namespace
}  // namespace velmora::app
