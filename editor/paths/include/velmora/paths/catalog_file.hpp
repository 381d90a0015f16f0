#pragma once

// Where a catalogue's "catalog.toml" may lie, and the choice among those
// places. A catalogue is a built-in text that the first readable file of a
// fixed list of places overrides; what the text means is the catalogue's
// own business.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "velmora/paths/app_paths.hpp"

namespace velmora::paths {

inline constexpr std::string_view catalog_file_name = "catalog.toml";

// A larger candidate counts as unreadable: real catalogues are a few KiB,
// and a stray huge file must not be read whole at start-up.
inline constexpr std::uintmax_t catalog_size_limit = std::uintmax_t{16} * 1024 * 1024;

// The folders a catalogue's file lies in: "metadata/{metadata_folder}" under
// the working and the executable's folder, "{data_folder}" under a data
// folder ("data" in the working folder, then the layout's own).
struct CatalogPlaces {
    std::string_view metadata_folder;
    std::string_view data_folder;
};

// Whether this build honours catalogues in the working folder (the CMake
// option VELMORA_WORKING_FOLDER_CATALOGS, off by default): whoever controls
// the folder the editor starts from would otherwise choose the archives the
// editor installs and so the native library it loads.
bool working_folder_catalogs();

// The candidates, in order:
// 1. working_folder/metadata/{metadata_folder}/catalog.toml,
// 2. working_folder/data/{data_folder}/catalog.toml (these two only when
//    include_working_folder is set; an empty working_folder leaves them
//    relative to the process's working folder),
// 3. data_dir/{data_folder}/catalog.toml,
// 4. exe_dir/metadata/{metadata_folder}/catalog.toml.
std::vector<std::filesystem::path> catalog_candidates(const AppPaths& paths,
                                                      const std::filesystem::path& working_folder,
                                                      bool include_working_folder,
                                                      CatalogPlaces places);

struct CatalogText {
    std::filesystem::path path;
    std::string text;

    friend bool operator==(const CatalogText&, const CatalogText&) = default;
};

// The first candidate that reads: a regular file (links followed) of at most
// catalog_size_limit bytes holding valid UTF-8, read whole. Anything else (a
// missing path, a folder, a FIFO or a device, no access, a larger file,
// invalid UTF-8) is passed over silently. None when no candidate reads.
std::optional<CatalogText> load_first_readable(std::span<const std::filesystem::path> candidates);

}  // namespace velmora::paths
