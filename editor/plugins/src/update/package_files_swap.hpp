#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace velmora::plugins::update {

// Replaces the entry script `entry` and the manifest `manifest` of one
// package so that a crash or a failure never leaves a half-written file
// (see apply_update). The folders of both exist. Fails with the text of the
// step that failed, after putting the old files back.
[[nodiscard]] std::expected<void, std::string> swap_package_files(
    const std::filesystem::path& entry, std::string_view entry_bytes,
    const std::filesystem::path& manifest, std::string_view manifest_text);

// Where the old entry waits while the new one is renamed in: "{entry}.previous".
std::filesystem::path entry_backup_path(const std::filesystem::path& entry);

}  // namespace velmora::plugins::update
