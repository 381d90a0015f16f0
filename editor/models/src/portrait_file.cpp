/*
 * Lists the folders to look in for portraits, two of them relative to the working folder, and
 * reads a portrait under a size cap, with a failed read becoming an empty optional.
 */
#include "velmora/models/portrait_file.hpp"

#include "velmora/base/fs.hpp"

namespace velmora::models {

std::vector<std::filesystem::path> portrait_folders(const paths::AppPaths& paths) {
    return {
        std::filesystem::path("metadata") / "casts",
        std::filesystem::path("data") / "models",
        paths.models_dir(),
        paths.exe_dir / "metadata" / "casts",
    };
}

std::optional<std::string> read_portrait_file(const std::filesystem::path& path) {
    auto bytes = base::read_file(path, kMaxPortraitFileBytes);
    if (!bytes) {
        return std::nullopt;
    }
    return std::move(*bytes);
}

}  // namespace velmora::models
