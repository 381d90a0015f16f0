/*
 * Builds two short display strings: version "1.2.0" becomes "v1.2.0", and 12 rows become "12
 * crates".
 */
#include "velmora/shell/about_layout.hpp"

#include <fmt/format.h>

namespace velmora::shell {

std::string version_label(std::string_view version) {
    return fmt::format("v{}", version);
}

std::string crate_count_label(std::size_t rows) {
    return fmt::format("{} crates", rows);
}

}  // namespace velmora::shell
