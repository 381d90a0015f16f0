/*
 * Turns a key number and a tempo into the short values that the roll prints.
 */
#include "velmora/piano_roll/frame_style.hpp"

#include <cmath>
#include <limits>

namespace velmora::piano_roll {

ShortText c_key_label(std::uint8_t key) {
    // Key 60 gives 60 / 12 - 1 = 4, so "C4", and key 0 gives "C-1".
    return ShortText::format("C{}", static_cast<int>(key) / 12 - 1);
}

std::int32_t marker_bpm(double bpm) {
    if (std::isnan(bpm)) {
        return 0;
    }
    // The limits are tested before the cast, because converting an out-of-range double to an
    // integer is undefined.
    const double r = std::round(bpm);
    if (r >= static_cast<double>(std::numeric_limits<std::int32_t>::max())) {
        return std::numeric_limits<std::int32_t>::max();
    }
    if (r <= static_cast<double>(std::numeric_limits<std::int32_t>::min())) {
        return std::numeric_limits<std::int32_t>::min();
    }
    return static_cast<std::int32_t>(r);
}

}  // namespace velmora::piano_roll
