/*
 * Works out the folder layout and derives paths from the resulting record. The executable's folder
 * comes first, since the marker test and the last data fallback build on it; the portable cases
 * then return early, and only after them are HOME and the XDG values read. Environment, executable
 * path and marker test all come through DiscoverySources, so a caller can supply its own. The path
 * methods only join names and touch no disk.
 */
#include "velmora/paths/app_paths.hpp"

#include <cstdlib>
#include <system_error>
#include <utility>

namespace velmora::paths {

namespace {

namespace fs = std::filesystem;

// A path with no relative part, such as "/", falls to "." just as a failed lookup does;
// "/opt/v/editor" gives "/opt/v".
fs::path exe_folder(const DiscoverySources& sources) {
    std::expected<fs::path, base::FsError> exe = sources.executable();
    if (!exe || exe->empty() || !exe->has_relative_path()) {
        return ".";
    }
    return exe->parent_path();
}

// The value of `name` when it is present and not empty.
std::optional<std::string> non_empty(const DiscoverySources& sources, std::string_view name) {
    std::optional<std::string> value = sources.environment(name);
    if (!value || value->empty()) {
        return std::nullopt;
    }
    return value;
}

// An XDG base folder: only an absolute value counts.
std::optional<fs::path> xdg_folder(const DiscoverySources& sources, std::string_view name) {
    std::optional<std::string> value = non_empty(sources, name);
    if (!value) {
        return std::nullopt;
    }
    fs::path folder(std::move(*value));
    if (!folder.is_absolute()) {
        return std::nullopt;
    }
    return folder;
}

}  // namespace

DiscoverySources DiscoverySources::process() {
    return DiscoverySources{
        .environment = [](std::string_view name) -> std::optional<std::string> {
            // getenv needs a terminated string, which a string_view does not promise, hence the
            // copy.
            const char* value = std::getenv(std::string(name).c_str());
            if (value == nullptr) {
                return std::nullopt;
            }
            return std::string(value);
        },
        .executable = [] { return base::executable_path(); },
        .is_regular_file =
            [](const fs::path& path) {
                // The error_code overload reports a failure as false instead of throwing.
                std::error_code ec;
                return fs::is_regular_file(path, ec);
            },
    };
}

AppPaths AppPaths::discover(const DiscoverySources& sources) {
    fs::path exe_dir = exe_folder(sources);
    if (std::optional<std::string> dir = non_empty(sources, portable_variable)) {
        return portable(std::move(exe_dir), fs::path(std::move(*dir)));
    }
    if (sources.is_regular_file(exe_dir / portable_marker)) {
        // Built before exe_dir is moved from: inside the call, the order of the two arguments is
        // unspecified.
        fs::path data = exe_dir / exe_data_folder;
        return portable(std::move(exe_dir), std::move(data));
    }

    // HOME may be relative, unlike the XDG values. Data and configuration are chosen separately:
    // XDG_DATA_HOME=/d with HOME=/h gives /d/velmora and /h/.config/velmora.
    const std::optional<std::string> home = non_empty(sources, "HOME");
    fs::path data;
    if (std::optional<fs::path> xdg = xdg_folder(sources, "XDG_DATA_HOME")) {
        data = *xdg / installed_folder;
    } else if (home) {
        data = fs::path(*home) / ".local" / "share" / installed_folder;
    } else {
        data = exe_dir / exe_data_folder;
    }
    fs::path config;
    if (std::optional<fs::path> xdg = xdg_folder(sources, "XDG_CONFIG_HOME")) {
        config = *xdg / installed_folder;
    } else if (home) {
        config = fs::path(*home) / ".config" / installed_folder;
    } else {
        // With XDG_DATA_HOME=/d as the only variable set, this is /d/velmora/config.
        config = data / data_config_folder;
    }
    return AppPaths{std::move(exe_dir), std::move(data), std::move(config), false};
}

AppPaths AppPaths::discover() {
    return discover(DiscoverySources::process());
}

AppPaths AppPaths::portable(fs::path exe_dir, fs::path data_dir) {
    // Computed first, because data_dir is moved from in the return.
    fs::path config = data_dir / data_config_folder;
    return AppPaths{std::move(exe_dir), std::move(data_dir), std::move(config), true};
}

fs::path AppPaths::models_dir() const {
    return data_dir / "models";
}

fs::path AppPaths::plugins_dir() const {
    return data_dir / "plugins";
}

fs::path AppPaths::runtimes_dir() const {
    return data_dir / "runtimes";
}

fs::path AppPaths::settings_path() const {
    return config_dir / "settings.ron";
}

fs::path AppPaths::default_f0fxp_path() const {
    return data_dir / "profiles" / "default.f0fxp.ron";
}

fs::path AppPaths::ipm_diagnostics_path() const {
    return data_dir / "diagnostics" / "ipm.csv.zst";
}

fs::path AppPaths::workspace_project_path() const {
    return data_dir / "autosave" / "live.velmora";
}

}  // namespace velmora::paths
