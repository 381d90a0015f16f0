// Keys at xdotool's own speed, each chord pressed and let go within a few
// milliseconds and its modifier let go before its key (Ctrl↓ S↓ Ctrl↑ S↑),
// as a quick hand or a macro tool sends them: Ctrl+S saves and leaves the
// tool alone, with no field focused and right after a typed tempo's Enter,
// and a stem template typed over Ctrl+A arrives whole and in order.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>

#include "session_fixture.hpp"

namespace velmora::app::session {
namespace {

class SessionQuickKeys : public SessionFixture {
  protected:
    // Keys as xdotool sends them by default, to the focused window.
    static void quick_keys(std::string_view keys) {
        (void)ui_testing::command_output("xdotool key " + std::string(keys) + " 2>/dev/null");
    }
    // Text as xdotool types it by default: 12 ms a character.
    static void quick_type(std::string_view text) {
        (void)ui_testing::command_output("xdotool type -- " + ui_testing::shell_word(text) +
                                         " 2>/dev/null");
    }

    // The Select tool is still the toolbar's tool: S alone would pick Slur.
    void expect_select_tool() const {
        auto select = program->wait_text("action_bar.tool.select", "selected", 10s);
        EXPECT_TRUE(select.has_value()) << select.error();
        const auto slur = program->probe("action_bar.tool.slur");
        ASSERT_TRUE(slur.has_value());
        EXPECT_EQ(slur->text, std::optional<std::string>(""));
    }
};

TEST_F(SessionQuickKeys, QuickCtrlSSavesAndKeepsTheTool) {
    start();
    expect_status("Loaded demo", 10s);
    expect_select_tool();

    const fs::path song = folder / "song.velmora";
    zenity.answer(song.string());
    quick_keys(chord_keys(settings::KeyAction::Save));
    ASSERT_NO_FATAL_FAILURE(expect_title(song, 30s));
    expect_select_tool();

    for (const std::string_view bpm : {"120", "90"}) {
        SCOPED_TRACE(::testing::Message() << bpm << " typed into the BPM field, then Enter");
        auto field = program->wait_probe(
            "action_bar.tempo", [](const ui_testing::ProbeRecord&) { return true; }, 10s);
        ASSERT_TRUE(field.has_value()) << field.error();
        program->click_at(field->x + 0.5f * field->w, field->y + 0.5f * field->h, "ctrl");
        program->type(bpm);
        quick_keys("Return");
        quick_keys(chord_keys(settings::KeyAction::Save));
        auto typed = program->wait_text("action_bar.tempo", "BPM " + std::string(bpm), 10s);
        ASSERT_TRUE(typed.has_value()) << typed.error();
        auto clean = program->wait_gone("status.unsaved", 30s);
        EXPECT_TRUE(clean.has_value()) << clean.error();
        expect_title(song, 10s);
        expect_select_tool();
    }
    EXPECT_EQ(zenity.calls().size(), 1U) << "the saves after the first write the same file";
}

TEST_F(SessionQuickKeys, AQuicklyTypedStemTemplateArrivesWhole) {
    start();
    expect_status("Loaded demo", 10s);
    quick_keys("ctrl+comma");
    auto dialog = program->wait_probe(
        "settings.dialog", [](const ui_testing::ProbeRecord&) { return true; }, 10s);
    ASSERT_TRUE(dialog.has_value()) << dialog.error();
    click("settings.nav.export");
    auto field = program->wait_text("stem.field", "{{project}} - {{channel}}.wav", 10s);
    ASSERT_TRUE(field.has_value()) << field.error();
    // A click in the middle of the old text puts the caret there.
    click("stem.field");
    for (const std::string_view text :
         {"{{project}} - {{channel_number}}", "{{channel_number}}_{{project}} (Mix)"}) {
        quick_keys("ctrl+a");
        quick_type(text);
        // The toolkit takes a key's press, its character and its release in
        // frames of their own: on a loaded machine the text comes slowly.
        auto typed = program->wait_probe(
            "stem.field", [&](const ui_testing::ProbeRecord& r) { return r.text == text; }, 60s);
        EXPECT_TRUE(typed.has_value()) << typed.error();
    }
}

}  // namespace
}  // namespace velmora::app::session
