#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace velmora::main_window {

// What the title bar shows of the project: its display name, the project
// file's absolute path as hover text (absent without a file), and the
// unsaved-changes mark.
struct ProjectTitle {
    std::string title;
    std::optional<std::filesystem::path> path;
    bool dirty = false;
};

// `path` made absolute against the current folder; as stored when it is
// absolute already or the current folder cannot be read.
[[nodiscard]] std::filesystem::path absolute_project_path(const std::filesystem::path& path);

// The record for a project named `display_name`, from its file path and mark.
[[nodiscard]] ProjectTitle project_title(std::string display_name,
                                         const std::optional<std::filesystem::path>& project_path,
                                         bool unsaved);

}  // namespace velmora::main_window
