#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace velmora::main_window {

// The project file's name, extension included, when there is a project path
// with a final component that is valid UTF-8; else the document's name.
[[nodiscard]] std::string project_display_name(
    const std::optional<std::filesystem::path>& project_path, std::string_view document_name);

// "Velmora — {name}", and " •" while edits are unsaved.
[[nodiscard]] std::string window_title(std::string_view name, bool unsaved);

}  // namespace velmora::main_window
