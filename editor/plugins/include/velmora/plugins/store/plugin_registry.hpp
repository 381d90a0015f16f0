#pragma once

#include <filesystem>
#include <functional>
#include <vector>

#include "velmora/diagnostics/parsed_log_line.hpp"
#include "velmora/paths/app_paths.hpp"
#include "velmora/plugins/store/package_loader.hpp"
#include "velmora/plugins/store/plugin_record.hpp"
#include "velmora/plugins/store/plugin_state_file.hpp"

namespace velmora::plugins::store {

// The packages of the plugins folder at one moment, owned by whoever loaded
// it. Nothing caches a registry: every user loads a fresh one.
struct PluginRegistry {
    // One record per package id, in byte order of the ids.
    std::vector<PluginRecord> records;
    // This load's warnings, in the order they were reported.
    std::vector<diagnostics::ParsedLogLine> diagnostics;
    // The enable state as read at the start of the load.
    PluginStateFile state;

    // A copy of `diagnostics`, for the render log.
    std::vector<diagnostics::ParsedLogLine> diagnostics_for_log() const;
};

// Builds a registry from the plugins folder:
//  1. the enable state (PluginStateFile::load), whether or not the folder exists;
//  2. the folder's entries: a missing folder gives none; another failure
//     warns "read plugin directory {dir}: {error}", a failed entry "read
//     plugin directory entry under {dir}: {error}";
//  3. the entries sorted by name bytes, so that of two packages with one id
//     the folder whose name sorts last wins, with no warning;
//  4. every directory (links followed; unreadable metadata counts as not a
//     directory; dot folders included) through load_package.
PluginRegistry load_registry(const std::filesystem::path& plugins_dir,
                             const LoadOptions& options = {});
// load_registry of the application's plugins folder (AppPaths::plugins_dir).
PluginRegistry load_registry(const paths::AppPaths& app, const LoadOptions& options = {});

// The enabled records whose describe role is language, in the order
// language-module discovery tries them: stably by (manifest `order`, id
// bytes). The references borrow from the registry. The status is not
// looked at: whoever runs a module re-reads its entry through
// read_verified_entry.
std::vector<std::reference_wrapper<const PluginRecord>> language_plugins(
    const PluginRegistry& registry);

}  // namespace velmora::plugins::store
