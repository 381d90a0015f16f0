#pragma once

#include <cstdint>

#include "velmora/foundation/keyboard_focus.hpp"

namespace velmora::main_window {

// What this frame's shortcuts and clipboard events may do.
enum class ShortcutGate : std::uint8_t {
    Open,
    // The chords a text field would take stay off (`without_typing_keys`,
    // shortcut_match.hpp); every other chord acts.
    TypingKeysOff,
    // Only the developer-tools toggle acts.
    Closed,
};

// What decides whether this frame's shortcuts and clipboard events are
// handled.
struct ShortcutGateInputs {
    bool text_input = false;  // a text field wants the keyboard (io.WantTextInput)
    bool pending_action = false;
    bool inline_lyric_note = false;
    bool phoneme_edit_note = false;
    bool show_settings = false;
    bool show_casts = false;
    bool show_about = false;
    bool show_licenses = false;
    bool import_dialog = false;
    bool tempo_dialog = false;
    // What a number or text field holds (`keyboard_hold`): every key while
    // one is typed into or dragged, the typing keys after a plain click on a
    // number field (the piano roll's canvas, faders, knobs and plain buttons
    // hold nothing).
    foundation::KeyboardHold field_keyboard = foundation::KeyboardHold::None;
    // A popup or menu is open.
    bool popup_open = false;
    // These windows leave shortcuts working.
    bool show_plugins = false;
    bool show_setup = false;
    bool show_runtime = false;
};

// Closed when a text field wants the keyboard, or a field holds every key,
// an action waits for the unsaved-changes question, an inline lyric or
// phoneme editor is open, the settings, casts, about or licence window is
// open, the score import dialog or the tempo anchor dialog is, or a popup or
// menu is. Otherwise TypingKeysOff while a number field holds the typing
// keys, else Open.
[[nodiscard]] ShortcutGate shortcut_gate(const ShortcutGateInputs& in);

}  // namespace velmora::main_window
