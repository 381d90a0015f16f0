/*
 * Compares the settings before and after an answer from the settings dialog and lists what has to
 * follow: closing, saving, a new template, render changes, presence or reopening audio. It also
 * words the audio output status.
 */
#include "velmora/main_window/settings_effects.hpp"

namespace velmora::main_window {

SettingsEffects settings_effects(const SettingsSnapshot& before, const SettingsSnapshot& after,
                                 const SettingsAnswer& answer, std::string_view document_template) {
    SettingsEffects effects;
    effects.close = answer.close;
    effects.request_save = answer.save;
    // A template equal to the document's own is not reported as new.
    if (answer.pending_template && *answer.pending_template != document_template) {
        effects.new_template = answer.pending_template;
    }
    effects.render_changed = !(before.render == after.render);
    if (after.presence != before.presence) {
        effects.presence = after.presence;
    }
    // A change of either host or device is enough.
    effects.reopen_audio =
        before.audio_host != after.audio_host || before.audio_device != after.audio_device;
    return effects;
}

std::string audio_output_status(std::string_view host, std::string_view device) {
    std::string text = "Audio output: ";
    // With both names empty the text is "Audio output: default / System default".
    text += host.empty() ? std::string_view("default") : host;
    text += " / ";
    text += device.empty() ? std::string_view("System default") : device;
    return text;
}

}  // namespace velmora::main_window
