/*
 * Reports a rejected icon code point through a panic.
 */
#include "velmora/foundation/ph_icon.hpp"

#include <fmt/format.h>

#include "velmora/diagnostics/panic.hpp"

namespace velmora::foundation {

// Does no check itself; the caller has already found the value outside the range. 0x41 prints as
// U+0041.
void PhIcon::out_of_range(char32_t code_point) {
    diagnostics::panic(fmt::format("icon code point U+{:04X} lies outside U+E000..U+EFFF",
                                   static_cast<unsigned>(code_point)));
}

}  // namespace velmora::foundation
