/*
 * Picks a dialog's title by language and builds its ImGui window label.
 */
#include "velmora/main_window/dialog_windows.hpp"

namespace velmora::main_window {

std::string_view dialog_title(const DialogWindowSpec& spec, bool vietnamese) {
    return vietnamese ? spec.title_vietnamese : spec.title_english;
}

std::string dialog_window_label(const DialogWindowSpec& spec, bool vietnamese) {
    std::string label(dialog_title(spec, vietnamese));
    if (!spec.id.empty()) {
        // ImGui takes a window's identity from the part after "###", so its state survives a
        // change of title language.
        label += "###";
        label += spec.id;
    }
    return label;
}

}  // namespace velmora::main_window
