/*
 * Formats milliseconds with two decimals and no unit: 2.5 gives "2.50".
 */
#include "velmora/base/duration_text.hpp"

#include <fmt/format.h>

namespace velmora::base {

std::string ms_text(double ms) {
    return fmt::format("{:.2f}", ms);
}

}  // namespace velmora::base
