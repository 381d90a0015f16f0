/*
 * Converts ImGui float colours to 8-bit channels, clamping each one first.
 */
#include "velmora/foundation/rgba.hpp"

#include <algorithm>
#include <cmath>

namespace velmora::foundation {

namespace {

// Rounds to nearest: 0.5 gives 127.5, hence 128.
std::uint8_t channel(float v) {
    return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f));
}

}  // namespace

Rgba from_vec4(const ImVec4& c) {
    return Rgba{channel(c.x), channel(c.y), channel(c.z), channel(c.w)};
}

}  // namespace velmora::foundation
