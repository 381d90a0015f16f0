#pragma once

#include <cstdint>

namespace velmora::main_window {

// The action bar's width tier of a window content `width` points wide: 0
// (wide) from 1180, 1 (medium) from 900, else 2 (narrow).
[[nodiscard]] constexpr std::uint8_t toolbar_width_tier(float width) {
    if (width >= 1180.0f) {
        return 0;
    }
    return width >= 900.0f ? 1 : 2;
}

}  // namespace velmora::main_window
