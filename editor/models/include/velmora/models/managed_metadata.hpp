#pragma once

// "velmora-model.toml": what the installer records in a model folder about
// the install, and the lenient identity the diagnostics record reads back.
// Completeness never depends on this file; a folder copied in by hand has
// none and is valid everywhere.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velmora/models/model_folder.hpp"
#include "velmora/toml/read.hpp"

namespace velmora::models {

inline constexpr std::string_view kManagedMetadataFile = "velmora-model.toml";

struct ManagedModelMetadata {
    std::uint32_t format = 1;
    std::string id;          // the catalogue model's id
    std::string version;     // the catalogue's version, not info.toml's
    std::string source_url;  // the archive's address
    std::uint64_t archive_size = 0;
    std::string archive_sha256;              // the catalogue's text, unchanged
    std::vector<ModelPart> installed_parts;  // in ModelPart order
    std::int64_t updated_unix = 0;           // seconds since 1970, 0 before

    friend bool operator==(const ManagedModelMetadata&, const ManagedModelMetadata&) = default;
};

// The file's text: the eight keys in the order above, one per line (the
// parts array laid out over several lines when it has two or more).
std::string write_managed_metadata(const ManagedModelMetadata& metadata);

// The installation time of now: whole seconds since 1970-01-01 00:00 UTC,
// truncated; 0 when the clock reads earlier.
std::int64_t unix_seconds_now();

struct ManagedModelDiagnostics {
    std::optional<std::string> id;
    std::optional<std::string> version;

    friend bool operator==(const ManagedModelDiagnostics&,
                           const ManagedModelDiagnostics&) = default;
};

// `id` and `version` of a TOML text, both optional strings, other keys
// ignored. Text that is not TOML, a repeated key, or either key holding
// something other than a string fails: there is then no record.
[[nodiscard]] std::expected<ManagedModelDiagnostics, toml::Error> read_managed_diagnostics(
    std::string_view text);

}  // namespace velmora::models
