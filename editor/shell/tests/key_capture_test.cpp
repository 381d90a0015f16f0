/*
 * Runs capture_step on hand-built key input and checks the two things it yields: the action still
 * being listened for, returned as a value, and the chord written into the keymap passed to it. The
 * table test gives each case a fresh default keymap, so no binding carries over from one case to
 * the next. The second test shares one keymap across its steps, because it needs the state left by
 * an earlier binding.
 */
#include <gtest/gtest.h>

#include <initializer_list>
#include <optional>

#include "velmora/shell/key_capture.hpp"

namespace velmora::shell {
namespace {

using settings::Key;
using settings::KeyAction;
using settings::KeyChord;
using settings::Keymap;

// Pressing order follows the list, yet it does not decide which key wins: B pressed before A still
// binds A in the table below.
CaptureInput keys(std::initializer_list<Key> pressed, bool ctrl = false, bool shift = false) {
    CaptureInput in;
    for (Key k : pressed) {
        in.press(k);
    }
    in.ctrl = ctrl;
    in.shift = shift;
    return in;
}

TEST(KeyCapture, BindsStopsOrKeepsListening) {
    struct Case {
        const char* what;
        KeyAction action;
        CaptureInput input;
        // An empty value means listening has ended, by a binding or by Escape; the same action
        // again means it goes on waiting.
        std::optional<KeyAction> after;
        KeyChord chord;  // the action's chord afterwards
    };
    const Keymap defaults = Keymap::defaults();
    const Case cases[] = {
        {"Ctrl+W", KeyAction::Save, keys({Key::W}, true), std::nullopt, {true, false, false, "W"}},
        {"Esc", KeyAction::Undo, keys({Key::Escape}), std::nullopt,
         defaults.chord(KeyAction::Undo)},
        {"Ctrl+Esc", KeyAction::Undo, keys({Key::Escape}, true), std::nullopt,
         defaults.chord(KeyAction::Undo)},
        // Shift alone, or a key without a capture name, arrives as no key.
        {"Shift alone", KeyAction::Save, keys({}, false, true), KeyAction::Save,
         defaults.chord(KeyAction::Save)},
        {"nothing", KeyAction::Save, keys({}), KeyAction::Save, defaults.chord(KeyAction::Save)},
        {"F15", KeyAction::Save, keys({Key::F15}), std::nullopt, {false, false, false, "F15"}},
        {"A and B: A first",
         KeyAction::Save,
         keys({Key::B, Key::A}),
         std::nullopt,
         {false, false, false, "A"}},
        {"Esc before A", KeyAction::Save, keys({Key::A, Key::Escape}), std::nullopt,
         defaults.chord(KeyAction::Save)},
        {"Shift+Plus",
         KeyAction::Save,
         keys({Key::Plus}, false, true),
         std::nullopt,
         {false, false, true, "+"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Keymap keymap = Keymap::defaults();
        EXPECT_EQ(capture_step(c.action, c.input, keymap), c.after);
        EXPECT_EQ(keymap.chord(c.action), c.chord);
        // No other action changes.
        for (std::size_t i = 0; i < settings::key_action_count; ++i) {
            // The cast relies on the actions being numbered from zero up to key_action_count
            // without gaps.
            const auto other = static_cast<KeyAction>(i);
            if (other != c.action) {
                EXPECT_EQ(keymap.chord(other), defaults.chord(other)) << i;
            }
        }
    }
}

TEST(KeyCapture, NoConflictCheckAndNothingWithoutAListenedAction) {
    Keymap keymap = Keymap::defaults();
    ASSERT_EQ(keymap.chord(KeyAction::PlayPause).key, "Space");
    // Space already belongs to PlayPause; after the capture both actions hold it, since the older
    // binding is not removed.
    EXPECT_EQ(capture_step(KeyAction::Bake, keys({Key::Space}), keymap), std::nullopt);
    EXPECT_EQ(keymap.chord(KeyAction::Bake), (KeyChord{false, false, false, "Space"}));
    EXPECT_EQ(keymap.chord(KeyAction::PlayPause), (KeyChord{false, false, false, "Space"}));

    const Keymap before = keymap;
    // Ctrl+W would bind if an action were listening, so an unchanged keymap shows that the missing
    // action alone stops it.
    EXPECT_EQ(capture_step(std::nullopt, keys({Key::W}, true), keymap), std::nullopt);
    EXPECT_EQ(keymap, before);
}

}  // namespace
}  // namespace velmora::shell
