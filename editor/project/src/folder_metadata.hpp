#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace velmora::project {

// What a voice-model folder says of itself.
struct FolderMetadata {
    std::optional<std::string> model_id;
    std::optional<std::string> model_version;
};

// From the folder's "velmora-model.toml" and "info.toml", each read as a
// generic TOML document (a missing, unreadable, oversized or broken file
// counts as absent):
//   model id: the string `id` of "velmora-model.toml", else the folder's name
//   in ASCII lower case when it is UTF-8 and not blank;
//   version: the string `version` of "velmora-model.toml", else that of
//   "info.toml".
// An empty folder path reads no file and gives nothing.
FolderMetadata read_folder_metadata(const std::filesystem::path& folder);

}  // namespace velmora::project
