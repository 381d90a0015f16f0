/*
 * Chooses the project's display name and builds the window title from it, with a trailing bullet
 * for unsaved changes.
 */
#include "velmora/main_window/window_title.hpp"

#include "velmora/base/unicode.hpp"
#include "velmora/platform/window_options.hpp"

namespace velmora::main_window {

std::string project_display_name(const std::optional<std::filesystem::path>& project_path,
                                 std::string_view document_name) {
    if (project_path && project_path->has_filename()) {
        std::string name = project_path->filename().native();
        // File names may hold arbitrary bytes; one that is not valid UTF-8 falls through to the
        // document name, as does a missing path.
        if (base::is_valid_utf8(name)) {
            return name;
        }
    }
    return std::string(document_name);
}

std::string window_title(std::string_view name, bool unsaved) {
    std::string title(platform::kWindowTitlePrefix);
    title += name;
    if (unsaved) {
        title += " \u2022";
    }
    return title;
}

}  // namespace velmora::main_window
