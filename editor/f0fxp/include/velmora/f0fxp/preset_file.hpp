#pragma once

// Preset files: RON text in files whose names end in ".f0fxp.ron".

#include <cstdint>
#include <expected>
#include <filesystem>

#include "velmora/f0fxp/catalog.hpp"
#include "velmora/f0fxp/error.hpp"
#include "velmora/f0fxp/preset.hpp"

namespace velmora::f0fxp {

// The largest preset file read (16 MiB); a larger one is refused unread.
inline constexpr std::uintmax_t kMaxPresetFileBytes = 16u << 20;

// The file name, its ASCII letters lower-cased, is longer than 9 bytes and
// ends in ".f0fxp.ron". False without a file name or for one not UTF-8.
bool has_f0fxp_extension(const std::filesystem::path& path);

// The path with a file name ending in ".f0fxp.ron": unchanged when it has the
// extension; else a final ".f0fxp" or ".ron" (any letter case) is replaced,
// or the ending appended, the rest keeping its case. A name that is not UTF-8
// has its extension replaced; a path without a file name comes back as is.
std::filesystem::path normalize_f0fxp_path(const std::filesystem::path& path);

// `Extension` for a wrong name (the file is not opened), `Read` when the file
// cannot be read as UTF-8 text of at most kMaxPresetFileBytes, else parse.
[[nodiscard]] std::expected<F0FxPreset, F0FxPresetError> read_preset(
    const std::filesystem::path& path, const F0FxCatalog& catalog);

// Writes the preset to the normalised path crash-safely: the parent folders
// are created, the text goes to ".{name}.{pid}.part" beside the target
// ("preset.f0fxp.ron" as name when the target's is not UTF-8), which is
// synced and renamed over the target; then the folder is synced (its failure
// ignored). Every failure is `Write` and removes the temporary file, leaving
// the old target as it was. Answers the path written.
[[nodiscard]] std::expected<std::filesystem::path, F0FxPresetError> write_preset_atomic(
    const std::filesystem::path& path, const F0FxPreset& preset);

// Validates the preset against the catalogue, then writes it as
// write_preset_atomic does: a preset that could never be read back is
// refused, and nothing is written.
[[nodiscard]] std::expected<std::filesystem::path, F0FxPresetError> write_validated_preset(
    const std::filesystem::path& path, const F0FxPreset& preset, const F0FxCatalog& catalog);

}  // namespace velmora::f0fxp
