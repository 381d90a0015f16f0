/*
 * Checks every F0 frame of a list before moving it into a RenderedF0; one bad value refuses the
 * whole list, while zeros and an empty list pass.
 */
#include "velmora/render_data/rendered_f0.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

namespace velmora::render_data {

std::expected<RenderedF0, std::string> RenderedF0::from_hz(std::vector<float> hz) {
    // A NaN fails `value >= 0` too; -0 compares equal to 0.
    const bool valid =
        std::ranges::all_of(hz, [](float value) { return std::isfinite(value) && value >= 0.0f; });
    if (!valid) {
        return std::unexpected(std::string("F0 contains non-finite or negative frame data"));
    }
    return RenderedF0{std::move(hz), std::nullopt, kF0FramePeriodS};
}

}  // namespace velmora::render_data
