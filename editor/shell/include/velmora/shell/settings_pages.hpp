#pragma once

// The bodies of the settings dialog's pages (Frame, Synthesis, Audio Output,
// Graphics, Window, Playhead, Editor; Export and Keybinds are drawn by the
// bodies the host hands in) and the decisions behind their rows, which
// need no drawing.

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "velmora/app_state/settings_category.hpp"
#include "velmora/foundation/rgba.hpp"
#include "velmora/foundation/ui_memory.hpp"
#include "velmora/runtime/runtime_catalog.hpp"
#include "velmora/score/document.hpp"
#include "velmora/settings/app_settings.hpp"

namespace velmora::shell {

// The notes' colour.
inline constexpr foundation::Rgba kSettingsNoteColour{100, 116, 139};
inline constexpr float kSettingsPageMinWidth = 340.0f;

// The provider all four stages share, or none when they differ ("Mixed").
[[nodiscard]] std::optional<settings::InferenceProvider> common_provider(
    const settings::AppSettings& s);

// "{id} ({component})" of the first host runtime whose id is active_runtime
// exactly, else active_runtime unchanged.
[[nodiscard]] std::string runtime_row_label(
    const settings::AppSettings& s,
    std::span<const runtime::catalog::RuntimeMetadata* const> runtimes);
[[nodiscard]] std::string runtime_entry_label(const runtime::catalog::RuntimeMetadata& runtime);

// The audio output lists the page offers: the hosts ("default" first), and
// a host's output devices in enumeration order.
struct AudioOutputLists {
    std::function<std::vector<std::string>()> hosts;
    std::function<std::vector<std::string>(std::string_view host)> devices_of;
};

// A stored host not among `hosts` (byte for byte) becomes "default" with the
// device emptied. Answers whether it changed anything.
bool correct_audio_host(std::span<const std::string> hosts, settings::AppSettings& s);
// A stored device not among `devices` (byte for byte) becomes "".
bool correct_audio_device(std::span<const std::string> devices, settings::AppSettings& s);
// Both corrections with nothing drawn between them; the devices are those of
// the host the first leaves. An empty host list changes nothing. Answers the
// device list.
std::vector<std::string> correct_audio_choice(
    std::span<const std::string> hosts,
    const std::function<std::vector<std::string>(std::string_view)>& devices_of,
    settings::AppSettings& s);
// ASCII case ignored.
[[nodiscard]] bool is_default_host(std::string_view host);
[[nodiscard]] bool is_wasapi_host(std::string_view host);

// The Graphics page's note, only under the OpenGL renderer: "GL3 → VSync ON"
// for AutoVsync, Fifo and FifoRelaxed, "… OFF" for the others.
[[nodiscard]] std::optional<std::string> vsync_note(const settings::AppSettings& s);

// The two page bodies other windows of the editor draw; empty ones draw
// nothing.
struct SettingsPageBodies {
    std::function<void(const score::ScoreDocument& document, std::string_view project_name,
                       std::optional<std::string>& pending_template)>
        export_page;
    std::function<void(settings::AppSettings& settings)> keybinds_page;
};

// What a page is drawn from and writes to.
struct SettingsPageContext {
    settings::AppSettings& settings;
    bool& runtime_open;
    bool& setup_open;
    const score::ScoreDocument& document;
    std::string_view project_name;
    std::optional<std::string>& pending_template;
    foundation::UiMemory& memory;
    const AudioOutputLists& audio;
    const SettingsPageBodies& bodies;
};

// Sets the page's width to at least max(available, 340) points, then draws
// the page's rows; every control writes its field at once.
void show_settings_page(app_state::SettingsCategory page, SettingsPageContext& context);

// "settings.page.{page}": the probe prefix of a page's controls.
[[nodiscard]] std::string_view settings_page_probe_name(app_state::SettingsCategory page);

}  // namespace velmora::shell
