#pragma once

// The settings window: the navigation of the nine pages, the page pane, the
// footer and the restart notice. The window edits the live settings in
// place and answers what its footer asked; the host applies the rest.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "velmora/app_state/settings_category.hpp"
#include "velmora/foundation/rgba.hpp"
#include "velmora/foundation/ui_memory.hpp"
#include "velmora/shell/settings_pages.hpp"

namespace velmora::shell {

// Where the window keeps its page between openings.
inline constexpr std::string_view kSettingsPageMemory = "velmora_settings_cat";
inline constexpr float kSettingsNavWidth = 110.0f;
inline constexpr float kSettingsFooterHeight = 42.0f;
inline constexpr float kSettingsMinBodyHeight = 80.0f;
inline constexpr foundation::Rgba kAutosaveOnColour{5, 150, 105};
inline constexpr foundation::Rgba kRestartNoticeColour{219, 39, 119};
inline constexpr std::string_view kRestartNotice =
    "Graphics change — restart Velmora to apply present mode / latency.";

// max(available − 42 − notice, 80) points, in pixels at `scale`: `notice`
// is the room the restart notice takes under the footer while it shows (its
// wrapped lines and the spacing above them), in pixels, 0 while it does not.
[[nodiscard]] float settings_body_height(float available, float scale, float notice = 0.0f);

// The page the memory holds, Frame when none; and writing it back.
[[nodiscard]] app_state::SettingsCategory settings_page(const foundation::UiMemory& memory);
void set_settings_page(foundation::UiMemory& memory, app_state::SettingsCategory page);

// The three settings the running window was made with.
struct GraphicsBaseline {
    settings::RendererPref renderer = settings::RendererPref::Gpu;
    settings::PresentModePref present_mode = settings::PresentModePref::AutoVsync;
    std::uint32_t max_frame_latency = 2;

    [[nodiscard]] static GraphicsBaseline of(const settings::AppSettings& s);
};

// Whether the notice shows: one of the three differs from the baseline.
[[nodiscard]] bool restart_needed(const GraphicsBaseline& baseline, const settings::AppSettings& s);

// What the window is drawn from, besides the page context.
struct SettingsDialogContext {
    SettingsPageContext page;
    GraphicsBaseline baseline;
    // What "Reset defaults" puts in place of the settings.
    std::function<settings::AppSettings()> defaults;
};

struct SettingsDialogOutcome {
    bool close = false;   // "Close"
    bool save = false;    // "Save", "Close" or "Reset defaults"
    bool closed = false;  // the window is closed after this frame, by either close
};

// The window "Settings###velmora_settings" while `open`, its title-bar close
// button bound to `open`. The page is read from the memory first and
// written back every frame; a navigation click shows the new page at once.
SettingsDialogOutcome show_settings_dialog(bool& open, SettingsDialogContext& context);

}  // namespace velmora::shell
