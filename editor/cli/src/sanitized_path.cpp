/*
 * Swaps a leading home folder for $HOME by comparing the paths' text as written, so links and dot
 * segments are not resolved.
 */
#include "velmora/cli/sanitized_path.hpp"

#include "velmora/base/fs.hpp"

namespace velmora::cli {

std::string sanitized_path(const std::filesystem::path& path,
                           std::optional<std::string_view> home) {
    std::string_view folder = home.value_or("");
    while (folder.size() > 1 && folder.back() == '/') {
        folder.remove_suffix(1);
    }
    const std::string& text = path.native();
    if (folder.empty() || folder.front() != '/' || folder == "/" || !text.starts_with(folder) ||
        (text.size() > folder.size() && text[folder.size()] != '/')) {
        return base::path_text(path);
    }
    // With home /home/a, /home/a/x gives rest 8 and $HOME/x; /home/ab failed the separator check
    // above.
    const std::size_t rest = text.size() > folder.size() ? folder.size() + 1 : text.size();
    return "$HOME/" + base::path_text(std::filesystem::path(text.substr(rest)));
}

}  // namespace velmora::cli
