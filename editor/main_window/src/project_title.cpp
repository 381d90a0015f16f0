/*
 * Collects the display name, the absolute project path and the unsaved flag for the window title.
 */
#include "velmora/main_window/project_title.hpp"

#include <system_error>
#include <utility>

namespace velmora::main_window {

std::filesystem::path absolute_project_path(const std::filesystem::path& path) {
    if (path.is_absolute()) {
        return path;
    }
    // The error_code overload keeps a failed lookup of the working directory from throwing; the
    // path then stays relative.
    std::error_code ec;
    const std::filesystem::path current = std::filesystem::current_path(ec);
    if (ec) {
        return path;
    }
    return current / path;
}

ProjectTitle project_title(std::string display_name,
                           const std::optional<std::filesystem::path>& project_path, bool unsaved) {
    ProjectTitle out;
    out.title = std::move(display_name);
    // Without a project path, out.path keeps its default.
    if (project_path) {
        out.path = absolute_project_path(*project_path);
    }
    out.dirty = unsaved;
    return out;
}

}  // namespace velmora::main_window
