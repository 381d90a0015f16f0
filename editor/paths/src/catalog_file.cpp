/*
 * Lists the places a catalogue file may lie in and reads the first usable one. The list is built
 * without touching the disk, and its order is the precedence, so the loader simply walks it and
 * stops at the first success.
 */
#include "velmora/paths/catalog_file.hpp"

#include <expected>
#include <system_error>
#include <utility>

#include "velmora/base/fs.hpp"

#ifndef VELMORA_WORKING_FOLDER_CATALOGS
#define VELMORA_WORKING_FOLDER_CATALOGS 0
#endif

namespace velmora::paths {

namespace fs = std::filesystem;

bool working_folder_catalogs() {
    return VELMORA_WORKING_FOLDER_CATALOGS != 0;
}

std::vector<fs::path> catalog_candidates(const AppPaths& paths, const fs::path& working_folder,
                                         bool include_working_folder, CatalogPlaces places) {
    std::vector<fs::path> candidates;
    if (include_working_folder) {
        // Both folder names must be relative: joining an absolute one with "/" would drop the base
        // folder before it.
        candidates.push_back(working_folder / "metadata" / places.metadata_folder /
                             catalog_file_name);
        candidates.push_back(working_folder / "data" / places.data_folder / catalog_file_name);
    }
    candidates.push_back(paths.data_dir / places.data_folder / catalog_file_name);
    candidates.push_back(paths.exe_dir / "metadata" / places.metadata_folder / catalog_file_name);
    return candidates;
}

std::optional<CatalogText> load_first_readable(std::span<const fs::path> candidates) {
    for (const fs::path& candidate : candidates) {
        // read_utf8_file checks its cap only against a regular file's size and
        // reads anything else to its end: a FIFO would block, a device never end.
        std::error_code ec;
        if (!fs::is_regular_file(candidate, ec)) {
            continue;
        }
        std::expected<std::string, std::error_code> text =
            base::read_utf8_file(candidate, catalog_size_limit);
        // Only the success of the read counts, not the content: an empty text would also end the
        // search.
        if (text) {
            return CatalogText{candidate, std::move(*text)};
        }
    }
    return std::nullopt;
}

}  // namespace velmora::paths
