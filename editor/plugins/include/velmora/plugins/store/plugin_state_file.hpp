#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <string>

#include "velmora/paths/app_paths.hpp"
#include "velmora/plugins/store/store_error.hpp"

namespace velmora::plugins::store {

// `state.toml` in the plugins folder: the user's explicit enable choices by
// package id. A package without an entry follows its manifest's
// `enabled_by_default`. Entries are never removed.
// The largest state.toml read: a longer file is unreadable, and so gives the
// empty map.
inline constexpr std::uintmax_t kMaxStateFileBytes = std::uintmax_t{1} << 20;

struct PluginStateFile {
    // Package id to enabled, in byte order of the ids.
    std::map<std::string, bool> enabled;

    // The file's path: the plugins folder joined with "state.toml".
    static std::filesystem::path path(const std::filesystem::path& plugins_dir);

    // Reads the file: UTF-8 TOML whose `enabled` table (standard or inline)
    // is taken when every value in it is a boolean; other top-level keys are
    // ignored. A missing, unreadable (not a regular file, or larger than
    // kMaxStateFileBytes), non-UTF-8 or malformed file, or an
    // `enabled` that is not a table of booleans, gives the empty map, with no
    // message of any kind.
    static PluginStateFile load(const std::filesystem::path& plugins_dir);
    // load of the application's plugins folder (AppPaths::plugins_dir).
    static PluginStateFile load(const paths::AppPaths& app);

    // The written form: "[enabled]\n" and one "key = true|false\n" line per
    // entry in order; keys bare when made of ASCII letters, digits, "-" and
    // "_", else quoted as TOML strings (ids with dots always are).
    std::string text() const;

    // Creates the folder (CreateFolder) and replaces the file crash-safely
    // through "state.toml.part" (WriteState): a load on another thread reads
    // the old or the new state, never a partial file.
    [[nodiscard]] std::expected<void, StoreError> save(
        const std::filesystem::path& plugins_dir) const;
    // save into the application's plugins folder (AppPaths::plugins_dir).
    [[nodiscard]] std::expected<void, StoreError> save(const paths::AppPaths& app) const;

    bool operator==(const PluginStateFile&) const = default;
};

// PluginStateFile::save, arguments in the other order.
[[nodiscard]] std::expected<void, StoreError> save_state(const std::filesystem::path& plugins_dir,
                                                         const PluginStateFile& state);
[[nodiscard]] std::expected<void, StoreError> save_state(const paths::AppPaths& app,
                                                         const PluginStateFile& state);

}  // namespace velmora::plugins::store
