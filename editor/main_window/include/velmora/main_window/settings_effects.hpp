#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "velmora/project/render_settings.hpp"
#include "velmora/settings/app_settings.hpp"

namespace velmora::main_window {

// What the frame compares across the settings window: the render settings
// engine jobs are handed (all of them, runtime included: the runtime enters
// every stage key), the audio output choice and the chat-presence mode.
struct SettingsSnapshot {
    project::VocalRenderSettings render;
    std::string audio_host;
    std::string audio_device;
    settings::PresenceMode presence = settings::PresenceMode::On;
};

// The settings window's answer in one frame.
struct SettingsAnswer {
    bool close = false;
    bool save = false;
    std::optional<std::string> pending_template;  // the Export page's new template
};

// What the frame does after the settings window, in this order.
struct SettingsEffects {
    bool close = false;                              // show_settings cleared
    bool request_save = false;                       // written even with autosave off
    std::optional<std::string> new_template;         // one undo step, the template replaced
    bool render_changed = false;                     // unsaved, sound stale, next preview
    std::optional<settings::PresenceMode> presence;  // the mode to give the worker
    bool reopen_audio = false;                       // stop, drop and reopen the player

    friend bool operator==(const SettingsEffects&, const SettingsEffects&) = default;
};

// A template equal to the document's is no change; the presence mode counts
// only when it changed across the window (the host then compares it with the
// mode last sent); host and device are compared as texts.
[[nodiscard]] SettingsEffects settings_effects(const SettingsSnapshot& before,
                                               const SettingsSnapshot& after,
                                               const SettingsAnswer& answer,
                                               std::string_view document_template);

// "Audio output: {host} / {device}", "default" for an empty host and
// "System default" for an empty device.
[[nodiscard]] std::string audio_output_status(std::string_view host, std::string_view device);

inline constexpr std::string_view kTemplateUpdated = "Stem filename template updated";

}  // namespace velmora::main_window
