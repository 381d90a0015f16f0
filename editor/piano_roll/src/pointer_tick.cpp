/*
 * Turns pointer positions into ticks and keys, with limits so that odd input still gives a valid
 * value. Sums run in double and are bounded before the cast to an integer, since casting an
 * out-of-range value is undefined.
 */
#include "velmora/piano_roll/pointer_tick.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "velmora/piano_roll/mapping.hpp"

namespace velmora::piano_roll {

std::uint32_t pointer_tick(float x, float grid_left, float scroll_x, float px_per_tick) {
    if (!(px_per_tick > 0.0f)) {
        return 0;
    }
    // With x 300, the grid at 100, a scroll of 50 and 0.5 px per tick, this is 250 / 0.5 = tick
    // 500.
    const double raw =
        (static_cast<double>(x) - static_cast<double>(grid_left) + static_cast<double>(scroll_x)) /
        static_cast<double>(px_per_tick);
    if (!(raw > 0.0)) {
        return 0;  // negative, or not a number
    }
    constexpr double kTop = std::numeric_limits<std::uint32_t>::max();
    return raw >= kTop ? std::numeric_limits<std::uint32_t>::max()
                       : static_cast<std::uint32_t>(std::floor(raw));
}

std::uint32_t placed_tick(const score::ScoreDocument& document, std::uint32_t tick,
                          score::Quantize quantize, bool snap) {
    return snap ? document.snap_tick(tick, quantize) : tick;
}

std::uint8_t pointer_key(float y, float grid_top, float scroll_y) {
    const double rows = std::floor(
        (static_cast<double>(y) - static_cast<double>(grid_top) + static_cast<double>(scroll_y)) /
        static_cast<double>(kRowHeight));
    // Rows count downwards from the top key, so a lower pointer gives a smaller key.
    const double key = static_cast<double>(kTopKey) - rows;
    // Clamping would let NaN through to the cast.
    if (std::isnan(key)) {
        return kTopKey;
    }
    return static_cast<std::uint8_t>(
        std::clamp(key, static_cast<double>(kBottomKey), static_cast<double>(kTopKey)));
}

}  // namespace velmora::piano_roll
