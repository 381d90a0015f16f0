/*
 * Checks how one frame of keyboard input becomes editor actions, and the small rules around it:
 * mode switches, zoom steps, menu labels and export names. Shortcut tests build an InputFrame with
 * frame_of, pass it with a Keymap to handle_shortcuts and read the resulting bits through
 * fired_list. Copy, paste, redo and remove go through fixed_chords, which takes no keymap. Most
 * tests walk a table whose first column names the case in a failure message.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "velmora/main_window/menu_texts.hpp"
#include "velmora/main_window/mode_switch.hpp"
#include "velmora/main_window/shortcut_match.hpp"
#include "velmora/main_window/zoom_step.hpp"
#include "velmora/test_support/allocation_count.hpp"

namespace velmora::main_window {
namespace {

using settings::Key;
using settings::KeyAction;
using settings::KeyChord;
using settings::Keymap;

// Bit i stands for the KeyAction with value i, so the list comes out in enum order whatever order
// the chords were set in.
std::vector<KeyAction> fired_list(const FiredActions& bits) {
    std::vector<KeyAction> out;
    for (std::size_t i = 0; i < bits.size(); ++i) {
        if (bits.test(i)) {
            out.push_back(static_cast<KeyAction>(i));
        }
    }
    return out;
}

// The flags are positional, in the order ctrl, alt, shift, super; the tables below rely on it.
InputFrame frame_of(Key key, bool ctrl = false, bool alt = false, bool shift = false,
                    bool super = false) {
    InputFrame input;
    input.press(key);
    input.ctrl = ctrl;
    input.alt = alt;
    input.shift = shift;
    input.super = super;
    return input;
}

// An extra modifier rules a chord out, just as a missing one does: Ctrl+Shift+S fires SaveAs but
// not Save, and S without modifiers fires only ToolSlur.
TEST(ShortcutMatch, DefaultChordsMatchModifiersExactly) {
    const Keymap keymap = Keymap::defaults();
    struct Case {
        const char* what;
        InputFrame input;
        std::vector<KeyAction> fired;
    };
    const Case cases[] = {
        {"Ctrl+Shift+S", frame_of(Key::S, true, false, true), {KeyAction::SaveAs}},
        {"Ctrl+S", frame_of(Key::S, true), {KeyAction::Save}},
        {"Shift+S", frame_of(Key::S, false, false, true), {}},
        {"S", frame_of(Key::S), {KeyAction::ToolSlur}},
        {"Ctrl held, 1 pressed", frame_of(Key::Num1, true), {}},
        {"no key", InputFrame{}, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(fired_list(handle_shortcuts(c.input, keymap)), c.fired) << c.what;
    }
}

// Matching runs every frame over all 47 chords, one key name lookup each.
TEST(ShortcutMatch, AFrameWithNoKeyPressedAllocatesNothing) {
    Keymap keymap = Keymap::defaults();
    // A name past any short-string buffer, which a copy would allocate for.
    keymap.set(KeyAction::Casts, KeyChord{false, true, false, std::string(40, 'k')});
    const InputFrame idle;
    // The keymap and the frame are built before this first reading, so their own allocations are
    // not counted. Only the two matching calls run before the count is read again.
    const std::size_t before = test_support::allocation_count();
    const FiredActions fired = handle_shortcuts(idle, keymap);
    const FixedChords chords = fixed_chords(idle);
    EXPECT_EQ(test_support::allocation_count(), before);
    EXPECT_TRUE(fired.none());
    EXPECT_EQ(chords, FixedChords{});
}

TEST(ShortcutMatch, SharedChordsRepeatsAndKeyNames) {
    Keymap keymap = Keymap::defaults();
    // Two actions on one chord both fire, in action order.
    keymap.set(KeyAction::Bake, KeyChord{false, false, false, "Q"});
    // Bake was set first, yet Open is expected first: the order is that of the actions, not of the
    // set calls.
    keymap.set(KeyAction::Open, KeyChord{false, false, false, "Q"});
    EXPECT_EQ(fired_list(handle_shortcuts(frame_of(Key::Q), keymap)),
              (std::vector<KeyAction>{KeyAction::Open, KeyAction::Bake}));

    // Three presses in one frame fire once.
    InputFrame thrice = frame_of(Key::Q);
    thrice.press(Key::Q);
    thrice.press(Key::Q);
    EXPECT_EQ(fired_list(handle_shortcuts(thrice, keymap)),
              (std::vector<KeyAction>{KeyAction::Open, KeyAction::Bake}));

    struct Case {
        const char* name;
        Key pressed;
        bool fires;
    };
    // Key names have aliases and ignore case in places: "5" means the same key as "Num5", and "y"
    // matches Y. A name that is not recognised, such as "up", leaves the action without a working
    // chord even while the arrow key is pressed.
    const Case cases[] = {
        {"Num5", Key::Num5, true},   {"5", Key::Num5, true},   {"y", Key::Y, true},
        {"up", Key::ArrowUp, false}, {"F20", Key::F20, false}, {"\\", Key::Num5, false},
    };
    for (const Case& c : cases) {
        // A fresh keymap for each case keeps the name under test from mixing with the previous
        // one.
        Keymap one = Keymap::defaults();
        one.set(KeyAction::Casts, KeyChord{false, true, false, c.name});
        const FiredActions got = handle_shortcuts(frame_of(c.pressed, false, true), one);
        EXPECT_EQ(fired(got, KeyAction::Casts), c.fires) << c.name;
    }
}

TEST(ShortcutFixedChords, CopyPasteRedoAndBareBackspace) {
    struct Case {
        const char* what;
        InputFrame input;
        FixedChords chords;
    };
    // Modifiers are looser here than in the keymap: Ctrl+Alt+V still pastes. Backspace, however,
    // must be pressed alone. Members left out of an initialiser keep their defaults, so the
    // comparison also proves that no other chord was reported.
    const Case cases[] = {
        {"Ctrl+C", frame_of(Key::C, true), {.copy = true}},
        {"Ctrl+Alt+V", frame_of(Key::V, true, true), {.paste = true}},
        {"V", frame_of(Key::V), {}},
        {"Ctrl+Shift+Z", frame_of(Key::Z, true, false, true), {.redo = true}},
        {"Ctrl+Z", frame_of(Key::Z, true), {}},
        {"Backspace", frame_of(Key::Backspace), {.remove = true}},
        {"Shift+Backspace", frame_of(Key::Backspace, false, false, true), {}},
        {"Super+Backspace", frame_of(Key::Backspace, false, false, false, true), {}},
        {"Delete", frame_of(Key::Delete), {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(fixed_chords(c.input), c.chords) << c.what;
    }
}

TEST(ShortcutModeSwitch, KeysAndSelectorDifferOnlyOnTheCurrentMode) {
    using foundation::EditorMode;
    using enum ModeSwitchSource;
    struct Case {
        const char* what;
        EditorMode target, current;
        ModeSwitchSource source;
        ModeSwitchEffects effects;
    };
    // The source matters in the Timing rows: the key pressed while already in Timing does nothing,
    // but the selector's segment still drops lyric edits. Pitch drops them even when it is the
    // current mode, and going to Plan has no effects.
    const Case cases[] = {
        {"Timing from Plan", EditorMode::Timing, EditorMode::Plan, Keys, {true, true, true}},
        {"Timing key in Timing", EditorMode::Timing, EditorMode::Timing, Keys, {}},
        {"Timing segment in Timing",
         EditorMode::Timing,
         EditorMode::Timing,
         Selector,
         {.drop_lyric_edits = true}},
        {"Pitch in Pitch", EditorMode::Pitch, EditorMode::Pitch, Keys, {.drop_lyric_edits = true}},
        {"Pitch from Timing",
         EditorMode::Pitch,
         EditorMode::Timing,
         Selector,
         {.drop_lyric_edits = true, .preview = true}},
        {"Plan from Pitch", EditorMode::Plan, EditorMode::Pitch, Keys, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(mode_switch_effects(c.target, c.current, c.source), c.effects) << c.what;
    }
}

TEST(ZoomStep, ClampsKeepsTheAnchorAndIgnoresTinySteps) {
    struct Case {
        const char* what;
        HorizontalView view;
        float factor;
        float width;
        HorizontalView expected;
    };
    // At 4 the zoom is at its upper limit, so 4 * 1.25 = 5 is held back and the scroll stays at
    // 100. In the last row 0.35 * 1.25 = 0.4375, and a scroll of 145 keeps the point at 580 in
    // place: 580 * 1.25 - 145 = 580. Zooming out from scroll 0 would need a negative scroll, so it
    // stays at 0.
    const Case cases[] = {
        {"in at 4", {100.0f, 4.0f}, 1.25f, 1280.0f, {100.0f, 4.0f}},
        {"out from 0.05", {0.0f, 0.05f}, 0.8f, 1280.0f, {0.0f, 0.04f}},
        {"0.35 out", {0.0f, 0.35f}, 0.8f, 1280.0f, {0.0f, 0.28f}},
        {"0.35 in from scroll 0 at 1280", {0.0f, 0.35f}, 1.25f, 1280.0f, {145.0f, 0.4375f}},
    };
    for (const Case& c : cases) {
        const HorizontalView got = zoom_view(c.view, c.factor, c.width);
        EXPECT_NEAR(got.px_per_tick, c.expected.px_per_tick, 1e-6) << c.what;
        EXPECT_NEAR(got.scroll_x, c.expected.scroll_x, 1e-3) << c.what;
    }
}

TEST(MenuTexts, ShortcutLabelsFollowTheKeymap) {
    Keymap keymap = Keymap::defaults();
    MenuShortcutLabels labels = menu_shortcut_labels(keymap);
    EXPECT_EQ(labels.of(KeyAction::SaveAs), "Ctrl+Shift+S");
    EXPECT_EQ(labels.of(KeyAction::Save), "Ctrl+S");
    keymap.set(KeyAction::Save, KeyChord{true, false, false, "W"});
    // The labels are built from the keymap passed in, so they are requested again after the chord
    // changed.
    labels = menu_shortcut_labels(keymap);
    EXPECT_EQ(labels.of(KeyAction::Save), "Ctrl+W");
    EXPECT_EQ(labels.of(KeyAction::PlayPause), "");  // no menu shows it
}

TEST(MenuTexts, PluginEntriesAndProposedExportNames) {
    // The verb and the ellipsis are added only when the label does not already begin with the
    // verb, ignoring case. The test is on the prefix, not on a whole word, so "IMPORTER" stays as
    // it is.
    EXPECT_EQ(plugin_import_label("MIDI (plugin)"), "Import MIDI (plugin)…");
    EXPECT_EQ(plugin_import_label("Import via X"), "Import via X");
    EXPECT_EQ(plugin_import_label("IMPORTER"), "IMPORTER");
    EXPECT_EQ(plugin_export_label("UST (plugin)"), "Export UST (plugin)…");
    EXPECT_EQ(plugin_export_label("eXpOrT it"), "eXpOrT it");

    const std::vector<std::string> none;
    const std::vector<std::string> climbing{"../x"};
    const std::vector<std::string> plain{"ust", "txt"};
    // The first extension is used; with none, or with one such as "../x" that would reach outside
    // the file name, "txt" takes its place.
    EXPECT_EQ(proposed_export_name("Song", none), "Song.txt");
    EXPECT_EQ(proposed_export_name("Song", climbing), "Song.txt");
    EXPECT_EQ(proposed_export_name("Song", plain), "Song.ust");
    // The length of 5 is given because the text holds a NUL, where a plain C string would end
    // after "a/b". The slash and the NUL each become an underscore.
    EXPECT_EQ(proposed_export_name(std::string_view("a/b\0c", 5), plain), "a_b_c.ust");
}

}  // namespace
}  // namespace velmora::main_window
