/*
 * Reduces text input, popups, dialogs and pending edits to one of three shortcut levels. The
 * closing conditions are tested first, so a field that holds only the typing keys matters just
 * when nothing else closes the gate.
 */
#include "velmora/main_window/shortcut_gate.hpp"

namespace velmora::main_window {

ShortcutGate shortcut_gate(const ShortcutGateInputs& in) {
    using foundation::KeyboardHold;
    if (in.text_input || in.field_keyboard == KeyboardHold::All || in.popup_open ||
        in.pending_action || in.inline_lyric_note || in.phoneme_edit_note || in.show_settings ||
        in.show_casts || in.show_about || in.show_licenses || in.import_dialog || in.tempo_dialog) {
        return ShortcutGate::Closed;
    }
    return in.field_keyboard == KeyboardHold::TypingKeys ? ShortcutGate::TypingKeysOff
                                                         : ShortcutGate::Open;
}

}  // namespace velmora::main_window
