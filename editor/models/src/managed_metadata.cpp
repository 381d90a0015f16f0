/*
 * Turns an installation record into TOML text and reads such text back for diagnostics. The two
 * directions are not symmetric: writing stores every value set below, while reading picks out just
 * the id and version. The clock function supplies the time stamp that the installer puts in the
 * record.
 */
#include "velmora/models/managed_metadata.hpp"

#include <array>
#include <chrono>

#include "velmora/base/try.hpp"
#include "velmora/json/decode.hpp"
#include "velmora/toml/write.hpp"

namespace velmora::models {

std::string write_managed_metadata(const ManagedModelMetadata& metadata) {
    toml::Array parts;
    for (ModelPart part : metadata.installed_parts) {
        parts.emplace_back(part_name(part));
    }
    toml::Table root;
    root.insert("format", metadata.format);
    root.insert("id", metadata.id);
    root.insert("version", metadata.version);
    root.insert("source_url", metadata.source_url);
    root.insert("archive_size", metadata.archive_size);
    root.insert("archive_sha256", metadata.archive_sha256);
    root.insert("installed_parts", std::move(parts));
    root.insert("updated_unix", metadata.updated_unix);
    return toml::write(root);
}

std::int64_t unix_seconds_now() {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    const std::int64_t seconds = std::chrono::duration_cast<std::chrono::seconds>(since).count();
    // A system clock set before 1970 gives a negative count, which is stored as 0.
    return seconds < 0 ? 0 : seconds;
}

// Both keys are optional, so a record lacking them still reads and leaves those members at their
// defaults. Unknown keys are skipped.
std::expected<ManagedModelDiagnostics, toml::Error> read_managed_diagnostics(
    std::string_view text) {
    VELMORA_TRY(toml::Reader reader, toml::Reader::parse(text));
    static constexpr std::array<json::Field, 2> fields{
        {{"id", json::Presence::Optional}, {"version", json::Presence::Optional}}};
    ManagedModelDiagnostics record;
    VELMORA_TRY_VOID(json::read_record(
        reader.root(), {"ManagedModelDiagnostics", fields, json::UnknownKeys::Skip, false},
        [&](std::size_t index, json::Decoder& d) -> json::Result<void> {
            VELMORA_TRY(std::string value, json::read_string(d));
            (index == 0 ? record.id : record.version) = std::move(value);
            return {};
        }));
    return record;
}

}  // namespace velmora::models
