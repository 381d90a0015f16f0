/*
 * Reads a package's entry script from disk again and hands it out only if it matches the digest in
 * the record's manifest, when there is one. The path is resolved anew through the package folder,
 * and path, bytes and digest are returned together, so a caller can use exactly the bytes that
 * were checked.
 */
#include "velmora/plugins/store/verified_entry.hpp"

#include "velmora/base/fs.hpp"
#include "velmora/base/unicode.hpp"
#include "velmora/plugins/host/profile.hpp"
#include "velmora/plugins/store/entry_digest.hpp"
#include "velmora/plugins/store/package_folder.hpp"

namespace velmora::plugins::store {

std::expected<VerifiedEntry, StoreError> read_verified_entry(const PluginRecord& record) {
    auto folder = PackageFolder::open(record.dir);
    if (!folder) {
        return std::unexpected(StoreError::EntryUnreadable{record.dir, folder.error()});
    }
    auto path = folder->resolve(record.manifest.entry.value_or("plugin.iife.js"));
    if (!path) {
        return std::unexpected(StoreError::EntryRefused{std::move(path.error())});
    }
    // An entry no guest could hold is not read.
    auto bytes = base::read_file(*path, host::default_memory_limit);
    if (!bytes) {
        return std::unexpected(StoreError::EntryUnreadable{*path, bytes.error().cause});
    }
    std::string digest = hex_sha256(*bytes);
    // Without a digest in the manifest there is nothing to compare, and the computed one is still
    // returned.
    if (record.manifest.sha256 && !digest_matches(*record.manifest.sha256, digest)) {
        return std::unexpected(StoreError::EntryDigestMismatch{*record.manifest.sha256, digest});
    }
    if (auto valid = base::validate_utf8(*bytes); !valid) {
        return std::unexpected(StoreError::EntryNotUtf8{*path, valid.error()});
    }
    return VerifiedEntry{std::move(*path), std::move(*bytes), std::move(digest)};
}

}  // namespace velmora::plugins::store
