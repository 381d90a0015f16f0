/*
 * Cuts the tag out of a plugin id: "lang.xx.name" gives "xx", while "lang.xx" and "lang..name"
 * give none.
 */
#include "velmora/surface/language_tag.hpp"

namespace velmora::surface {

std::optional<std::string_view> language_tag(std::string_view plugin_id) {
    constexpr std::string_view prefix = "lang.";
    if (plugin_id.size() <= prefix.size() || !plugin_id.starts_with(prefix)) {
        return std::nullopt;
    }
    const std::string_view rest = plugin_id.substr(prefix.size());
    const std::size_t dot = rest.find('.');
    if (dot == std::string_view::npos || dot == 0) {
        return std::nullopt;
    }
    // Points into the caller's text, which must outlive it.
    return rest.substr(0, dot);
}

}  // namespace velmora::surface
