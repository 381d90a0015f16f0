/*
 * Holds the settings logic that needs no drawing: it turns settings into the text a page shows and
 * repairs saved audio choices that are not in the lists it is given. The repairs edit the settings
 * in place, host before device, because the device list belongs to whichever host is left after
 * the first step. Each single-step repair reports whether it changed something, while the combined
 * one returns the device list it looked up. The label and note functions only read the settings.
 */
#include <algorithm>

#include <fmt/format.h>

#include "velmora/shell/settings_pages.hpp"

namespace velmora::shell {

namespace {

bool iequals_ascii(std::string_view a, std::string_view b) {
    // Views of different length are unequal at once. Bytes outside A to Z are compared as they
    // are, so the result does not depend on the locale.
    return std::ranges::equal(a, b, [](char x, char y) {
        const auto lower = [](char c) {
            // 'A' is 65 and 'a' is 97, hence the 32.
            return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
        };
        return lower(x) == lower(y);
    });
}

bool listed(std::span<const std::string> names, std::string_view name) {
    return std::ranges::find(names, name) != names.end();
}

}  // namespace

std::optional<settings::InferenceProvider> common_provider(const settings::AppSettings& s) {
    const settings::InferenceProvider p = s.timing_provider;
    if (s.pitch_provider == p && s.melspec_provider == p && s.vocoder_provider == p) {
        return p;
    }
    return std::nullopt;
}

std::string runtime_entry_label(const runtime::catalog::RuntimeMetadata& runtime) {
    return fmt::format("{} ({})", runtime.id, runtime.component);
}

std::string runtime_row_label(const settings::AppSettings& s,
                              std::span<const runtime::catalog::RuntimeMetadata* const> runtimes) {
    for (const runtime::catalog::RuntimeMetadata* runtime : runtimes) {
        if (runtime != nullptr && runtime->id == s.active_runtime) {
            return runtime_entry_label(*runtime);
        }
    }
    // An id that no listed runtime carries is shown bare, so the saved choice stays visible.
    return s.active_runtime;
}

bool is_default_host(std::string_view host) {
    return iequals_ascii(host, "default");
}

bool is_wasapi_host(std::string_view host) {
    return iequals_ascii(host, "wasapi");
}

bool correct_audio_host(std::span<const std::string> hosts, settings::AppSettings& s) {
    // An empty list counts as no information, not as a missing host, so the saved choice survives
    // it.
    if (hosts.empty() || listed(hosts, s.audio_host)) {
        return false;
    }
    s.audio_host = "default";
    // The device was saved alongside the old host, so it goes too; an empty name stands for the
    // system default.
    s.audio_device.clear();
    return true;
}

bool correct_audio_device(std::span<const std::string> devices, settings::AppSettings& s) {
    // Unlike the host check, an empty list here does clear a named device.
    if (s.audio_device.empty() || listed(devices, s.audio_device)) {
        return false;
    }
    s.audio_device.clear();
    return true;
}

std::vector<std::string> correct_audio_choice(
    std::span<const std::string> hosts,
    const std::function<std::vector<std::string>(std::string_view)>& devices_of,
    settings::AppSettings& s) {
    // Without hosts both choices stay as they are. Past this point `devices_of` must hold a
    // callable, since calling an empty std::function throws.
    if (hosts.empty()) {
        return {};
    }
    (void)correct_audio_host(hosts, s);
    std::vector<std::string> devices = devices_of(s.audio_host);
    (void)correct_audio_device(devices, s);
    return devices;
}

std::optional<std::string> vsync_note(const settings::AppSettings& s) {
    if (s.renderer != settings::RendererPref::OpenGl) {
        return std::nullopt;
    }
    using settings::PresentModePref;
    const bool on = s.present_mode == PresentModePref::AutoVsync ||
                    s.present_mode == PresentModePref::Fifo ||
                    s.present_mode == PresentModePref::FifoRelaxed;
    // The OpenGL renderer's short name: its label up to the first blank.
    const std::string_view label = settings::renderer_text(settings::RendererPref::OpenGl).label;
    // If the label has no blank, find returns npos and substr keeps all of it.
    const std::string_view short_name = label.substr(0, label.find(' '));
    return fmt::format("{} → VSync {}", short_name, on ? "ON" : "OFF");
}

std::string_view settings_page_probe_name(app_state::SettingsCategory page) {
    using app_state::SettingsCategory;
    switch (page) {
        case SettingsCategory::Frame:
            return "settings.page.frame";
        case SettingsCategory::Synthesis:
            return "settings.page.synthesis";
        case SettingsCategory::AudioOutput:
            return "settings.page.audio_output";
        case SettingsCategory::Export:
            return "settings.page.export";
        case SettingsCategory::Graphics:
            return "settings.page.graphics";
        case SettingsCategory::Window:
            return "settings.page.window";
        case SettingsCategory::Playhead:
            return "settings.page.playhead";
        case SettingsCategory::Editor:
            return "settings.page.editor";
        case SettingsCategory::Keybinds:
            return "settings.page.keybinds";
    }
    // Reached only by a value outside the cases above. Literals live as long as the program, so
    // Page can keep the returned view.
    return "settings.page";
}

}  // namespace velmora::shell
