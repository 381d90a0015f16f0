/*
 * Checks small decisions made from plain values: whether shortcuts may run and which keys they
 * lose to a text field, how the window title and a preset's file name are formed, and how much the
 * inspector must refresh after a cast changes. The shortcut tests belong together: the gate says
 * when the typing keys are off, and without_typing_keys decides which presses that removes.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "velmora/main_window/inspector_refresh.hpp"
#include "velmora/main_window/preset_name.hpp"
#include "velmora/main_window/shortcut_gate.hpp"
#include "velmora/main_window/shortcut_match.hpp"
#include "velmora/main_window/window_title.hpp"

namespace velmora::main_window {
namespace {

// Closed wins over TypingKeysOff: with the settings window open, a field holding the typing keys
// changes nothing. The plugins, setup and runtime windows leave the gate open by themselves, but a
// field in them that holds every key still closes it.
TEST(ShortcutGate, BlockingAndOpenConditions) {
    using foundation::KeyboardHold;
    constexpr ShortcutGate kOpen = ShortcutGate::Open;
    constexpr ShortcutGate kClosed = ShortcutGate::Closed;
    struct Case {
        const char* what;
        ShortcutGateInputs in;
        ShortcutGate gate;
    };
    const Case cases[] = {
        {"nothing", {}, kOpen},
        {"text input", {.text_input = true}, kClosed},
        {"pending action", {.pending_action = true}, kClosed},
        {"inline lyric", {.inline_lyric_note = true}, kClosed},
        {"phoneme note", {.phoneme_edit_note = true}, kClosed},
        {"settings", {.show_settings = true}, kClosed},
        {"casts", {.show_casts = true}, kClosed},
        {"about", {.show_about = true}, kClosed},
        {"licences", {.show_licenses = true}, kClosed},
        {"import dialog", {.import_dialog = true}, kClosed},
        {"tempo anchor dialog", {.tempo_dialog = true}, kClosed},
        {"field holds every key", {.field_keyboard = KeyboardHold::All}, kClosed},
        {"field holds the typing keys",
         {.field_keyboard = KeyboardHold::TypingKeys},
         ShortcutGate::TypingKeysOff},
        {"the typing keys held behind a window that closes the gate",
         {.show_settings = true, .field_keyboard = KeyboardHold::TypingKeys},
         kClosed},
        {"popup or menu", {.popup_open = true}, kClosed},
        {"plugins, setup, runtime",
         {.show_plugins = true, .show_setup = true, .show_runtime = true},
         kOpen},
        {"plugins with a field holding the keyboard",
         {.field_keyboard = KeyboardHold::All, .show_plugins = true},
         kClosed},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(shortcut_gate(c.in), c.gate) << c.what;
    }
}

// Without Ctrl, Alt or Super, the characters, Space, Backspace and Delete go to the field. With
// Ctrl, only A, C, X and V do, and adding Shift to Ctrl+A already keeps it as a shortcut. Escape,
// Home, Enter and F12 pass through.
TEST(ShortcutGate, TheTypingKeysAreThoseATextFieldTakes) {
    using settings::Key;
    struct Case {
        const char* what;
        Key key;
        bool ctrl = false;
        bool alt = false;
        bool shift = false;
        bool super = false;
        // False by default, so the rows that stop early are those whose press must be removed.
        bool kept = false;
    };
    const Case cases[] = {
        {"Space", Key::Space},
        {"a letter", Key::E},
        {"a shifted letter", Key::E, false, false, true},
        {"a digit", Key::Num3},
        {"punctuation", Key::Comma},
        {"Backspace", Key::Backspace},
        {"Shift+Delete", Key::Delete, false, false, true},
        {"Ctrl+A", Key::A, true},
        {"Ctrl+C", Key::C, true},
        {"Ctrl+X", Key::X, true},
        {"Ctrl+V", Key::V, true},
        {"Ctrl+Z", Key::Z, true, false, false, false, true},
        {"Ctrl+S", Key::S, true, false, false, false, true},
        {"Ctrl+Shift+A", Key::A, true, false, true, false, true},
        {"Alt+2", Key::Num2, false, true, false, false, true},
        {"Super+Backspace", Key::Backspace, false, false, false, true, true},
        {"Escape", Key::Escape, false, false, false, false, true},
        {"Home", Key::Home, false, false, false, false, true},
        {"Enter", Key::Enter, false, false, false, false, true},
        {"F12", Key::F12, false, false, false, false, true},
    };
    for (const Case& c : cases) {
        InputFrame input;
        input.press(c.key);
        input.ctrl = c.ctrl;
        input.alt = c.alt;
        input.shift = c.shift;
        input.super = c.super;
        // Only the key press is filtered; the modifiers come through unchanged even when the key
        // itself is dropped.
        const InputFrame out = without_typing_keys(input);
        EXPECT_EQ(out.pressed(c.key), c.kept) << c.what;
        EXPECT_EQ(out.ctrl, c.ctrl) << c.what;
        EXPECT_EQ(out.shift, c.shift) << c.what;
    }
}

TEST(WindowTitle, NameAndUnsavedMarker) {
    EXPECT_EQ(
        window_title(
            project_display_name(std::filesystem::path("/songs/ballad.velmora"), "untitled"), true),
        "Velmora — ballad.velmora •");
    EXPECT_EQ(window_title(
                  project_display_name(std::filesystem::path("/songs/ballad.velmora"), "untitled"),
                  false),
              "Velmora — ballad.velmora");
    // The bytes ff and fe cannot occur in UTF-8, so this file name cannot be shown as text and the
    // document's own name is used instead.
    EXPECT_EQ(project_display_name(std::filesystem::path(std::string("/songs/b\xff\xfe.velmora")),
                                   "Đếm sao"),
              "Đếm sao");
    EXPECT_EQ(project_display_name(std::nullopt, "Đếm sao"), "Đếm sao");
    // A path that ends in a slash has an empty file name, which leads to the same fallback as
    // having no path.
    EXPECT_EQ(project_display_name(std::filesystem::path("/songs/"), "Đếm sao"), "Đếm sao");
}

score::VocalCast cast() {
    score::VocalCast c;
    c.pitch_influence_amount = 0.5f;
    c.vietnamese_tone_weight = 1.0f;
    return c;
}

// Equal casts need only the notes refreshed. A changed pitch setting asks for PitchFx in the Pitch
// and Timing modes and for PlanCurve in Plan mode.
TEST(InspectorRefresh, PitchSettingsDiffDecidesTheRefresh) {
    using foundation::EditorMode;
    const score::VocalCast before = cast();
    // A note edit (a lyric) leaves the cast as it was.
    EXPECT_EQ(inspector_refresh(before, before, EditorMode::Pitch), InspectorRefresh::Notes);

    score::VocalCast amount = before;
    amount.pitch_influence_amount = 0.75f;
    EXPECT_EQ(inspector_refresh(before, amount, EditorMode::Pitch), InspectorRefresh::PitchFx);
    EXPECT_EQ(inspector_refresh(before, amount, EditorMode::Timing), InspectorRefresh::PitchFx);
    EXPECT_EQ(inspector_refresh(before, amount, EditorMode::Plan), InspectorRefresh::PlanCurve);

    score::VocalCast tiny = before;
    tiny.vietnamese_tone_weight += 1e-8f;
    EXPECT_FALSE(pitch_settings_changed(before, tiny));
    score::VocalCast weight = before;
    weight.vietnamese_tone_weight = 1.5f;
    EXPECT_TRUE(pitch_settings_changed(before, weight));

    score::VocalCast nan = before;
    // NaN compares unequal even to itself, so a cast that holds one counts as changed against its
    // own copy.
    nan.pitch_influence_amount = std::numeric_limits<float>::quiet_NaN();
    EXPECT_TRUE(pitch_settings_changed(nan, nan));

    score::VocalCast layer = before;
    layer.plugin_layers.push_back(track::PluginLayer{"fx.test.scale", true});
    EXPECT_TRUE(pitch_settings_changed(before, layer));
    // Switching a layer off counts as a change although the list keeps its length and its plugin.
    score::VocalCast off = layer;
    off.plugin_layers[0].enabled = false;
    EXPECT_TRUE(pitch_settings_changed(layer, off));
    score::VocalCast influence = before;
    influence.pitch_influence_enabled = true;
    EXPECT_TRUE(pitch_settings_changed(before, influence));
}

// Channel 3 picks the cast at index 3. With two casts left that index is out of range, so the
// first is used, and with none the result is null, which callers have to check. The pointer leads
// into the document's own list, so it is fetched again after each change of size.
TEST(InspectorRefresh, ActiveCastFallsBackToTheFirst) {
    score::ScoreDocument doc;
    doc.active_channel = score::MidiChannel{3};
    EXPECT_EQ(active_cast(doc), &doc.casts[3]);
    doc.casts.resize(2);
    EXPECT_EQ(active_cast(doc), &doc.casts[0]);
    doc.casts.clear();
    EXPECT_EQ(active_cast(doc), nullptr);
}

// The extension check ignores case. "Song.RON" loses its short ending and gains the full one,
// while a name that already has the full ending keeps it as typed. "preset" is the fallback stem.
TEST(PresetName, ProposedFileNameOfTheDocument) {
    EXPECT_EQ(proposed_preset_name("Song"), "Song.f0fxp.ron");
    EXPECT_EQ(proposed_preset_name("Song.RON"), "Song.f0fxp.ron");
    EXPECT_EQ(proposed_preset_name("Song.F0FXP.RON"), "Song.F0FXP.RON");
    EXPECT_EQ(proposed_preset_name(""), "preset.f0fxp.ron");
    // Only the file-name part of the name goes into the job.
    EXPECT_EQ(proposed_preset_name("../../etc/Song"), "Song.f0fxp.ron");
}

}  // namespace
}  // namespace velmora::main_window
