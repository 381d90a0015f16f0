#include "velmora/playback/frame_time.hpp"

#include <cmath>
#include <limits>

#include "velmora/base/checked.hpp"

namespace velmora::playback {

std::uint64_t seconds_to_frames(double seconds, std::uint32_t sample_rate) {
    if (!(seconds > 0.0)) {  // also NaN
        return 0;
    }
    const double frames = base::round_half_away(seconds * static_cast<double>(sample_rate));
    if (std::isnan(frames)) {  // infinite seconds at rate 0
        return 0;
    }
    // 2^64 is exact in a double; everything from there up saturates.
    constexpr double kTwoTo64 = 18446744073709551616.0;
    if (frames >= kTwoTo64) {
        return std::numeric_limits<std::uint64_t>::max();
    }
    return static_cast<std::uint64_t>(frames);
}

}  // namespace velmora::playback
