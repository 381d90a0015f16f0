#pragma once

#include <cstddef>
#include <map>
#include <string>

#include "velmora/plugins/store/plugin_registry.hpp"

namespace velmora::app_state {

// The plugins dialog's state: the application's one loaded registry.
struct PluginsUiState {
    plugins::store::PluginRegistry registry;
    std::string status;  // the loader's status line
    // Per package id, the note an update check left for it.
    std::map<std::string, std::string, std::less<>> update_notes;
    // Per package id, the remote entry digest of the update its last check
    // found, shown as the note's hover text.
    std::map<std::string, std::string, std::less<>> update_digests;
    bool loaded = false;  // a registry has been loaded
};

// "Reloaded." without load issues, else "Reloaded · 1 plugin load issue; see
// diagnostics below." or "Reloaded · {n} plugin load issues; see diagnostics
// below.".
[[nodiscard]] inline std::string loader_status(std::size_t issue_count) {
    if (issue_count == 0) {
        return "Reloaded.";
    }
    if (issue_count == 1) {
        return "Reloaded · 1 plugin load issue; see diagnostics below.";
    }
    return "Reloaded · " + std::to_string(issue_count) +
           " plugin load issues; see diagnostics below.";
}

}  // namespace velmora::app_state
