#include "velmora/main_window/shortcut_gate.hpp"

namespace velmora::main_window {

bool shortcut_gate(const ShortcutGateInputs& in) {
    if (in.text_input || in.field_keyboard || in.popup_open) {
        return true;
    }
    return in.pending_action || in.inline_lyric_note || in.phoneme_edit_note || in.show_settings ||
           in.show_casts || in.show_about || in.show_licenses || in.import_dialog ||
           in.tempo_dialog;
}

}  // namespace velmora::main_window
