#pragma once

// The paths unit: the editor's folder layout (`AppPaths`, this header: installed or portable) and
// every path derived from it, the catalogue id rule (plain_id.hpp), the choice of a catalogue's
// file (catalog_file.hpp) and the workspace an editor holds (`WorkspaceClaim`,
// workspace_claim.hpp).
//
// The editor's folder layout: where the running executable lies, where its
// data lives (voice models, ONNX Runtime builds, plugin packages, profiles,
// diagnostics, the autosaved workspace) and where its configuration lives
// (settings.ron).
//
// The layout is a plain value computed on demand; there is no cache, so a
// change of the environment or of the marker file takes effect at the next
// `discover`. Nothing here creates, checks or opens a folder: only the
// marker test touches the file system, and whoever writes into one of these
// places creates the missing folders itself.
//
// Environment values are used exactly as they are: no trimming, no
// expansion, never made absolute, so a relative value stays relative to the
// working folder.

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "velmora/base/fs.hpp"

namespace velmora::paths {

inline constexpr std::string_view portable_variable = "VELMORA_PORTABLE_DIR";
inline constexpr std::string_view portable_marker = "velmora-portable.txt";
// The data folder beside the executable, and the configuration folder inside
// a data folder.
inline constexpr std::string_view exe_data_folder = "data";
inline constexpr std::string_view data_config_folder = "config";
// The installed layout's folder under the XDG base folders (or their HOME
// defaults).
inline constexpr std::string_view installed_folder = "velmora";

// What `discover` reads: the environment, the running executable's path and
// a test for an existing regular file (links followed, any error false).
struct DiscoverySources {
    std::function<std::optional<std::string>(std::string_view name)> environment;
    std::function<std::expected<std::filesystem::path, base::FsError>()> executable;
    std::function<bool(const std::filesystem::path&)> is_regular_file;

    // The process's own: getenv, base::executable_path and
    // std::filesystem::is_regular_file.
    static DiscoverySources process();
};

struct AppPaths {
    std::filesystem::path exe_dir;     // "." when it cannot be determined
    std::filesystem::path data_dir;    // every derived data path hangs under it
    std::filesystem::path config_dir;  // holds settings.ron
    bool is_portable = false;          // chosen by the variable or the marker

    // The layout, in this order:
    // 1. exe_dir: the parent of the executable's path; "." when the path
    //    cannot be obtained or has no parent (a bare file name has the empty
    //    parent, which is kept).
    // 2. VELMORA_PORTABLE_DIR present and not empty: portable(exe_dir, value).
    //    An empty value counts as absent.
    // 3. exe_dir/velmora-portable.txt a regular file (links followed, errors
    //    count as no marker): portable(exe_dir, exe_dir/"data").
    // 4. Installed, not portable:
    //    data_dir = $XDG_DATA_HOME/velmora when that is absolute (so set and
    //    not empty), else $HOME/.local/share/velmora when HOME is not empty,
    //    else exe_dir/"data";
    //    config_dir = $XDG_CONFIG_HOME/velmora when absolute, else
    //    $HOME/.config/velmora, else data_dir/"config".
    //    Relative XDG values are ignored; APPDATA and LOCALAPPDATA are not
    //    consulted.
    static AppPaths discover(const DiscoverySources& sources);
    static AppPaths discover();

    // exe_dir and data_dir as given, config_dir = data_dir/"config", portable.
    static AppPaths portable(std::filesystem::path exe_dir, std::filesystem::path data_dir);

    // Fresh paths computed from the record; nothing is tested or created.
    // settings_path follows config_dir, every other one data_dir.
    std::filesystem::path models_dir() const;              // data/models
    std::filesystem::path plugins_dir() const;             // data/plugins
    std::filesystem::path runtimes_dir() const;            // data/runtimes
    std::filesystem::path settings_path() const;           // config/settings.ron
    std::filesystem::path default_f0fxp_path() const;      // data/profiles/default.f0fxp.ron
    std::filesystem::path ipm_diagnostics_path() const;    // data/diagnostics/ipm.csv.zst
    std::filesystem::path workspace_project_path() const;  // data/autosave/live.velmora

    friend bool operator==(const AppPaths&, const AppPaths&) = default;
};

}  // namespace velmora::paths
