#pragma once

namespace velmora::main_window {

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
    // A number or text field is active or holds the keyboard focus after a
    // click (the piano roll's canvas and plain buttons are no fields).
    bool field_keyboard = false;
    // A popup or menu is open.
    bool popup_open = false;
    // These windows leave shortcuts working.
    bool show_plugins = false;
    bool show_setup = false;
    bool show_runtime = false;
};

// True when shortcuts are blocked: a text field wants the keyboard, or a
// number or text field holds it, an action waits for the unsaved-changes
// question, an inline lyric or phoneme editor is open, the settings, casts,
// about or licence window is open, the score import dialog or the tempo
// anchor dialog is, or a popup or menu is.
[[nodiscard]] bool shortcut_gate(const ShortcutGateInputs& in);

}  // namespace velmora::main_window
