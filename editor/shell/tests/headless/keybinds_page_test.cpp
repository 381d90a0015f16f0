// The Keybinds page drawn in headless frames over its own settings record and
// view memory, as the settings dialog hosts it.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include <imgui.h>

#include "velmora/foundation/paint_recorder.hpp"
#include "velmora/foundation/ui_memory.hpp"
#include "velmora/foundation/ui_probe.hpp"
#include "velmora/settings/app_settings.hpp"
#include "velmora/shell/keybinds_page.hpp"
#include "velmora/ui_testing/headless_ui.hpp"

namespace velmora::shell {
namespace {

using settings::KeyAction;
using settings::KeyChord;
using ui_testing::HeadlessUi;

// GoogleTest builds a new fixture object for each TEST_F, so the settings, the view memory and the
// headless UI start afresh and a capture left listening in one test cannot reach the next.
class KeybindsPage : public ::testing::Test {
  protected:
    void SetUp() override {
        // The tests look up rows and click them by position without scrolling, so the display has
        // to stay tall enough for the whole list of actions.
        ui.set_display_size(ImVec2(900.0f, 1800.0f));
        // The UI keeps this callback and runs it again on each later frame, input included. It
        // reads `shown` every time, so a test takes the page off screen by flipping the flag.
        ui.frame([this] {
            if (shown) {
                show_keybinds_panel(settings, memory);
            }
        });
        ui.frame();
    }
    void press(const std::string& name) {
        // A failed ASSERT in a helper returns from the helper only. The test body goes on after a
        // missing button, so the failures that follow it may be mere consequences.
        const foundation::ProbedItem* b = ui.probe(name);
        ASSERT_NE(b, nullptr) << name;
        ui.click(b->rect.centre());
    }
    // The text painted over the chord button of `stored_name`.
    std::optional<foundation::Text> chord_text(const std::string& stored_name) const {
        // The text is matched by geometry: the first painted text whose centre lies inside the
        // button's rectangle wins. An empty result means either that the button was not probed or
        // that nothing was painted over it.
        const foundation::ProbedItem* b = ui.probe("keybinds.chord." + stored_name);
        if (b == nullptr) {
            return std::nullopt;
        }
        for (const foundation::Text& t : ui.recorder().all<foundation::Text>()) {
            if (b->rect.contains(t.rect.centre())) {
                return t;
            }
        }
        return std::nullopt;
    }
    std::string shown_text(const std::string& stored_name) const {
        const std::optional<foundation::Text> t = chord_text(stored_name);
        // The placeholder lets a comparison fail with a readable message instead of dereferencing
        // an empty optional.
        return t ? t->text : std::string("<none>");
    }
    void ctrl_w() {
        // Ctrl is held around the W press and released afterwards. Were it left down, the plain
        // Space and Escape presses later in the tests would arrive as Ctrl chords.
        ui.key_down(ImGuiMod_Ctrl);
        ui.key(ImGuiKey_W);
        ui.key_up(ImGuiMod_Ctrl);
    }

    HeadlessUi ui;
    settings::AppSettings settings;
    foundation::UiMemory memory;
    bool shown = true;
};

TEST_F(KeybindsPage, RowsButtonsAndHeading) {
    const foundation::ProbedItem* save = ui.probe("keybinds.chord.save");
    ASSERT_NE(save, nullptr);
    EXPECT_FLOAT_EQ(save->rect.width(), kChordButtonWidth);
    EXPECT_FLOAT_EQ(save->rect.height(), kChordButtonHeight);
    const foundation::ProbedItem* reset = ui.probe("keybinds.reset.save");
    ASSERT_NE(reset, nullptr);
    EXPECT_LT(reset->rect.max.x, save->rect.min.x);
    EXPECT_NE(ui.probe("keybinds.reset_all"), nullptr);
    // Walking the action table itself means that an action added there without a row on the page
    // fails here under its stored name.
    for (const settings::KeyActionInfo& info : settings::key_actions) {
        EXPECT_NE(ui.probe("keybinds.chord." + std::string(info.stored_name)), nullptr)
            << info.stored_name;
    }
    EXPECT_EQ(shown_text("save"), "Ctrl+S");

    bool heading = false;
    std::vector<std::string> groups;
    for (const foundation::Text& t : ui.recorder().all<foundation::Text>()) {
        heading = heading || t.text == "Keybinds";
        // Group headings are told apart by colour alone, so any other text painted in this colour
        // would join the list. The comparison below also fixes their order on the page.
        if (t.colour == foundation::Rgba{5, 150, 105}) {
            groups.push_back(t.text);
        }
    }
    EXPECT_TRUE(heading);
    EXPECT_EQ(groups, (std::vector<std::string>{"File", "Edit", "Transport", "Mode", "Tools",
                                                "View", "Voices"}));
    // Changing the settings record is enough: the page picks its language anew on the next frame.
    settings.language = settings::UiLanguage::Vietnamese;
    ui.frame();
    bool vietnamese = false;
    for (const foundation::Text& t : ui.recorder().all<foundation::Text>()) {
        vietnamese = vietnamese || t.text == "Phím tắt";
    }
    EXPECT_TRUE(vietnamese);
}

TEST_F(KeybindsPage, CaptureMovesSurvivesLeavingAndBinds) {
    // A click starts listening; the row says so from the next frame.
    press("keybinds.chord.save");
    ui.frame();
    EXPECT_EQ(listened_action(memory), KeyAction::Save);
    EXPECT_EQ(shown_text("save"), "Press key\u2026");
    ASSERT_TRUE(chord_text("save").has_value());
    EXPECT_EQ(chord_text("save")->colour, (foundation::Rgba{219, 39, 119}));

    // Another chord takes the capture over.
    press("keybinds.chord.undo");
    ui.frame();
    EXPECT_EQ(shown_text("undo"), "Press key\u2026");
    // Save shows its old chord again because the capture moved on before any key was bound to it.
    EXPECT_EQ(shown_text("save"), "Ctrl+S");

    // Leaving the page and coming back keeps it listening.
    shown = false;
    ui.frame();
    ui.key(ImGuiKey_A);  // not seen: the page is not drawn
    shown = true;
    ui.frame();
    EXPECT_EQ(shown_text("undo"), "Press key\u2026");
    ctrl_w();
    ui.frame();
    // The capture belongs to Undo, the last chord clicked, so Ctrl+W lands there. The first flag
    // is Ctrl; the key is stored by name.
    EXPECT_EQ(settings.keybinds.chord(KeyAction::Undo), (KeyChord{true, false, false, "W"}));
    EXPECT_EQ(shown_text("undo"), "Ctrl+W");
    EXPECT_EQ(listened_action(memory), std::nullopt);

    // Space after the capture does not press the chord button clicked last.
    ui.key(ImGuiKey_Space);
    ui.frame();
    EXPECT_EQ(listened_action(memory), std::nullopt);
    EXPECT_EQ(shown_text("undo"), "Ctrl+W");

    // Esc while listening keeps the chord.
    press("keybinds.chord.save");
    ui.key(ImGuiKey_Escape);
    ui.frame();
    EXPECT_EQ(listened_action(memory), std::nullopt);
    EXPECT_EQ(settings.keybinds.chord(KeyAction::Save), (KeyChord{true, false, false, "S"}));

    // A second click on the listening chord stops the capture.
    press("keybinds.chord.save");
    press("keybinds.chord.save");
    // The capture state lives in the view memory, so it can be read straight after the click,
    // without another frame to repaint the row.
    EXPECT_EQ(listened_action(memory), std::nullopt);
}

TEST_F(KeybindsPage, ResetAndResetAll) {
    press("keybinds.chord.save");
    // There is no extra frame after the press: the capture already takes keys once the click has
    // been handled, even before the row has repainted.
    ctrl_w();
    ui.frame();
    ASSERT_EQ(shown_text("save"), "Ctrl+W");
    press("keybinds.reset.save");
    ui.frame();
    EXPECT_EQ(shown_text("save"), "Ctrl+S");

    press("keybinds.chord.save");
    ui.key(ImGuiKey_F15);
    ui.frame();
    EXPECT_EQ(shown_text("save"), "F15");
    press("keybinds.chord.bake");
    // Space already belongs to PlayPause. Binding it to Bake as well leaves both actions with the
    // key, so the page does not take a chord away from its earlier holder.
    ui.key(ImGuiKey_Space);
    ui.frame();
    EXPECT_EQ(settings.keybinds.chord(KeyAction::Bake).key, "Space");
    EXPECT_EQ(settings.keybinds.chord(KeyAction::PlayPause).key, "Space");

    press("keybinds.chord.undo");
    ui.frame();
    ASSERT_EQ(listened_action(memory), KeyAction::Undo);
    // Pressed in the middle of a capture on purpose. Reset all has to restore the whole map,
    // including the F15 and Space bound above, and also stop listening, or the next key would
    // alter the fresh defaults.
    press("keybinds.reset_all");
    ui.frame();
    EXPECT_EQ(settings.keybinds, settings::Keymap::defaults());
    EXPECT_EQ(listened_action(memory), std::nullopt);
    EXPECT_EQ(shown_text("undo"), "Ctrl+Z");
}

}  // namespace
}  // namespace velmora::shell
