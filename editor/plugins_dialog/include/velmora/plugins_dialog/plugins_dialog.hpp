#pragma once

// Module `plugins_dialog`: the "Plugins" window's work, with no drawing. Its
// decisions (`PluginsFrame`, `HookTimings`, `checked_status`,
// `kReloadingStatus`, the row texts `row_title`, `row_details`, `hook_time`
// with `HookTimeLabel`, `note_hover_text`, `offers_updates`), the actions it
// runs on the UI thread (`toggle`, `run_check`, `check_all`, `run_update`,
// `open_folder`), the guard on the folder an update is written to
// (`plain_folder_name`, `folder_guard_note`), the folder's text
// (`folder_text`), and the seam to the publisher (`UpdateService`,
// `live_update_service`, update_service.hpp). The window that draws them is
// velmora/shell/plugins.hpp.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "velmora/app_state/plugins_ui_state.hpp"
#include "velmora/paths/app_paths.hpp"
#include "velmora/platform/launcher.hpp"
#include "velmora/plugins/store/plugin_record.hpp"
#include "velmora/plugins_dialog/update_service.hpp"

namespace velmora::plugins_dialog {

// The measured pitch-hook times, in milliseconds, by package id
// (RenderProgress::hook_timings).
using HookTimings = std::unordered_map<std::string, double>;

// What one frame of the dialog asks of its host, all clear at the start of
// every frame in which the window is shown.
struct PluginsFrame {
    // "Reload" was pressed: queue the "Rescan plugins" job.
    bool reload_requested = false;
    // A package was toggled, or an update attempted: re-derive the plugin
    // state of the editor.
    bool plugins_changed = false;
    // Lines for the render log at Warn, with no target.
    std::vector<std::string> warnings;
};

// The status after "Check updates", for n packages with an update.
[[nodiscard]] std::string checked_status(std::size_t updates);
// The status of "Reload" until the rescan arrives.
inline constexpr std::string_view kReloadingStatus = "Reloading…";

// Whether `id` can stand as one plain folder name: not empty, not "." or
// "..", and without "/", "\", ":" or control characters.
[[nodiscard]] bool plain_folder_name(std::string_view id);
// The note of an update refused because its id cannot name a folder.
[[nodiscard]] std::string folder_guard_note(std::string_view id);

// The user set the enabled box of record `index` to `enabled`: the record
// and the enable state (under the describe id) change, state.toml is
// written at once (a failed write is not reported: the change then holds
// in memory until the next load), the status text becomes "ready" or
// "disabled" (a "hash mismatch" record keeps its status: it stays
// unrunnable), and the frame reports the change.
void toggle(app_state::PluginsUiState& state, std::size_t index, bool enabled,
            const paths::AppPaths& paths, PluginsFrame& frame);

// Checks the package `id` (the first record with that manifest id; none
// does nothing) and leaves its note: "update available: {local} →
// {remote}", "up to date" or the error's text. Returns whether an update
// is available. Blocking.
bool run_check(app_state::PluginsUiState& state, std::string_view id, UpdateService& service);

// "Check updates": run_check of every package whose manifest has an
// enabled [update] block, in registry order, then the status
// "Checked. {n} update(s) available.". Blocking.
void check_all(app_state::PluginsUiState& state, UpdateService& service);

// "Update" of the package `id`: checks it, and when an update is available
// installs it into the plugins folder joined with the id (with the local
// [update] block kept: a remote that names other addresses leaves a
// warning), then reloads the registry. The note tells the outcome; the
// frame reports the change in every case. Blocking.
void run_update(app_state::PluginsUiState& state, std::string_view id, const paths::AppPaths& paths,
                UpdateService& service, PluginsFrame& frame);

// "Open folder": creates the plugins folder when missing and hands its
// absolute path to the file manager; a folder that cannot be made absolute
// opens nothing, and the launcher's refusal is not reported. Blocking.
void open_folder(const paths::AppPaths& paths, platform::Launcher& launcher);

// The plugins folder as the toolbar shows it.
[[nodiscard]] std::string folder_text(const paths::AppPaths& paths);

// The hover text of a package's note ("sha256 {}" of the update a check
// found), when it has one.
[[nodiscard]] std::optional<std::string> note_hover_text(const app_state::PluginsUiState& state,
                                                         std::string_view id);

// Whether the row offers "Check" and "Update": the manifest has an [update]
// block that is enabled.
[[nodiscard]] bool offers_updates(const plugins::store::PluginRecord& record);

// The row's title, "{name}  ·  {describe id}".
[[nodiscard]] std::string row_title(const plugins::store::PluginRecord& record);
// The row's details, "v{version}  ·  {role}  ·  {status}".
[[nodiscard]] std::string row_details(const plugins::store::PluginRecord& record);

// The pitch-hook time an enabled row shows at the end of its title.
struct HookTimeLabel {
    std::string text;     // "{:.1f}ms"
    std::string tooltip;  // "Pitch hook execution: {:.2f}ms"
    bool operator==(const HookTimeLabel&) const = default;
};
// None for a disabled record, or one without a measured time.
[[nodiscard]] std::optional<HookTimeLabel> hook_time(const plugins::store::PluginRecord& record,
                                                     bool enabled, const HookTimings& timings);

}  // namespace velmora::plugins_dialog
