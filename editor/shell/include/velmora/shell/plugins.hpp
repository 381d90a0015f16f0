#pragma once

// Module `plugins`: the "Plugins" window over the application's one loaded
// registry (`app_state::PluginsUiState`). Its decisions, the toggles, checks,
// updates and folder it runs, and its calls to the publisher are
// editor/plugins_dialog's (`plugins_dialog::toggle`, `UpdateService`, …); the
// window applies them to the state it is given. The rescan job and the
// editor's plugin refresh are left to the host, through the frame's
// `plugins_dialog::PluginsFrame`.

#include "velmora/app_state/plugins_ui_state.hpp"
#include "velmora/foundation/rgba.hpp"
#include "velmora/foundation/styled_text.hpp"
#include "velmora/main_window/dialog_windows.hpp"
#include "velmora/paths/app_paths.hpp"
#include "velmora/platform/launcher.hpp"
#include "velmora/plugins_dialog/plugins_dialog.hpp"
#include "velmora/plugins_dialog/update_service.hpp"

namespace velmora::shell {

// The window's size the first time it opens, in points, where the main
// window has room for it.
inline constexpr float kPluginsWidth =
    main_window::dialog_window(main_window::DialogWindow::Plugins).default_size->width;
inline constexpr float kPluginsHeight =
    main_window::dialog_window(main_window::DialogWindow::Plugins).default_size->height;
// Muted lines: the folder path, the status, a row's details and the
// diagnostics.
inline constexpr foundation::Rgba kPluginsMuted{100, 116, 139};
// The "Plugin load diagnostics" heading.
inline constexpr foundation::Rgba kDiagnosticsHeadingColour{239, 68, 68};
inline constexpr foundation::TextStyle kBoldTextStyle{foundation::FontFamily::Bold, 14.0f};

// What the window needs of the frame besides the state: the paths
// discovered in this frame, the measured hook times, the publisher and the
// file manager.
struct PluginsWindowInputs {
    const paths::AppPaths& paths;
    const plugins_dialog::HookTimings& hook_timings;
    plugins_dialog::UpdateService& service;
    platform::Launcher& launcher;
};

// One frame of the window while `open` is set: the frame's flags start
// clear; a state never loaded loads its registry first (synchronously, with
// the loader's status); then the resizable window "Plugins" (640 × 420 on
// first use) with show_plugins_dialog as its body. Its close button clears
// `open`. Without `open` nothing happens and the flags stay clear.
[[nodiscard]] plugins_dialog::PluginsFrame show_plugins_window(bool& open,
                                                               app_state::PluginsUiState& state,
                                                               const PluginsWindowInputs& inputs);

// The body: the toolbar ("Reload", "Check updates", "Open folder", the
// plugins folder), the status, the rows in a scrolling area (or "No plugins
// found.") and, below it, the loader's diagnostics.
void show_plugins_dialog(app_state::PluginsUiState& state, plugins_dialog::PluginsFrame& frame,
                         const PluginsWindowInputs& inputs);

// One package row, record `index` of the current registry, styled as the
// record was when the row began. "Update" may replace the registry.
void draw_row(app_state::PluginsUiState& state, std::size_t index,
              plugins_dialog::PluginsFrame& frame, const PluginsWindowInputs& inputs);

}  // namespace velmora::shell
