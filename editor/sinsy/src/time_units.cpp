#include "velmora/sinsy/time_units.hpp"

#include <cmath>
#include <limits>

#include "velmora/base/checked.hpp"

namespace velmora::sinsy {

std::int64_t seconds_to_100ns(double seconds) {
    if (!std::isfinite(seconds)) {
        return 0;
    }
    const double units = seconds * 10'000'000.0;
    if (!(units > 0.0)) {
        return 0;
    }
    // 2^63 is exact in a double; every double below it is a whole number
    // past 2^53, so rounding never reaches it from below.
    if (units >= 9'223'372'036'854'775'808.0) {
        return std::numeric_limits<std::int64_t>::max();
    }
    return static_cast<std::int64_t>(base::round_half_away(units));
}

}  // namespace velmora::sinsy
