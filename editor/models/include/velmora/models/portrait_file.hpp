#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "velmora/paths/app_paths.hpp"

namespace velmora::models {

// The largest voice portrait file read, in bytes.
inline constexpr std::uintmax_t kMaxPortraitFileBytes = 8u << 20;

// The folders a voice portrait is looked for in, in this order: metadata/casts
// and data/models of the working folder (relative, so they follow the
// process's current folder), the models folder (paths.models_dir()), then
// exe_dir/metadata/casts.
[[nodiscard]] std::vector<std::filesystem::path> portrait_folders(const paths::AppPaths& paths);

// The bytes of a portrait file: a regular file after following links (a FIFO
// or a device is refused without blocking) of at most kMaxPortraitFileBytes,
// checked before it is read. None for anything else or any read error: a
// missing portrait is no failure.
[[nodiscard]] std::optional<std::string> read_portrait_file(const std::filesystem::path& path);

}  // namespace velmora::models
