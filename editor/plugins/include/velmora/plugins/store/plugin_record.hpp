#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "velmora/plugin/manifest.hpp"
#include "velmora/plugin/response.hpp"
#include "velmora/plugins/files/guest_files.hpp"

namespace velmora::plugins::store {

// The texts of PluginRecord::status.
inline constexpr std::string_view status_ready = "ready";
inline constexpr std::string_view status_language_module = "language module";
inline constexpr std::string_view status_disabled = "disabled";
inline constexpr std::string_view status_hash_mismatch = "hash mismatch";

// One installed package as the loader accepted it. A plain value: copies
// share the guest files' bytes, which never change.
struct PluginRecord {
    // The package folder as the caller passed it (not canonicalised).
    std::filesystem::path dir;
    plugin::PluginManifest manifest;
    // The package's own answer to describe; for a "hash mismatch" record,
    // whose script never ran, a stand-in built from the manifest.
    plugin::PluginDescribe describe;
    // One of the four status texts above.
    std::string status;
    // Lower-case hex SHA-256 of the entry script's bytes.
    std::optional<std::string> entry_sha256;
    files::GuestFiles files;
    bool enabled = false;

    // False for a "hash mismatch" record: its entry script differs from the
    // one its manifest vouches for and must not run, whatever `enabled` says.
    bool runnable() const { return status != status_hash_mismatch; }
};

}  // namespace velmora::plugins::store
