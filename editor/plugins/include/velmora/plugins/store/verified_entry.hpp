#pragma once

#include <expected>
#include <filesystem>
#include <string>

#include "velmora/plugins/store/plugin_record.hpp"
#include "velmora/plugins/store/store_error.hpp"

namespace velmora::plugins::store {

// A package's entry script, read and checked just before it runs.
struct VerifiedEntry {
    std::filesystem::path path;  // canonical
    std::string text;            // the bytes as read, valid UTF-8
    std::string sha256;          // hex_sha256 of the bytes

    bool operator==(const VerifiedEntry&) const = default;
};

// What every path that runs a package's script reads it through, since the
// file may have changed since the record was loaded: the package-relative
// rule on the manifest's entry again (EntryRefused; a folder that can no
// longer be canonicalised is EntryUnreadable), the bytes of a regular file
// of at most host::default_memory_limit (EntryUnreadable),
// their digest against the manifest's `sha256` when it gives one
// (EntryDigestMismatch), and UTF-8 (EntryNotUtf8). Callers check
// PluginRecord::runnable() first and word their own messages.
[[nodiscard]] std::expected<VerifiedEntry, StoreError> read_verified_entry(
    const PluginRecord& record);

}  // namespace velmora::plugins::store
