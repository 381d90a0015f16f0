#pragma once

// The span of time a stretch of the grid can show, for skipping timed rows
// before converting their times: x grows with time, so a row wholly outside
// the window lies wholly outside the stretch.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "velmora/piano_roll/mapping.hpp"
#include "velmora/score/tempo_map.hpp"

namespace velmora::piano_roll {

// Times in 100 ns units from `lo` to `hi`, both included.
struct TimeWindow {
    std::int64_t lo = std::numeric_limits<std::int64_t>::min();
    std::int64_t hi = std::numeric_limits<std::int64_t>::max();

    // Whether a row from `start` to `end` may reach into the window.
    [[nodiscard]] constexpr bool may_overlap(std::int64_t start, std::int64_t end) const {
        return !(end < lo || start > hi);
    }
};

// Seconds as 100 ns units, rounded down (`up`: up) and saturated.
[[nodiscard]] inline std::int64_t seconds_to_hts(double seconds, bool up) {
    const double v = up ? std::ceil(seconds * 1e7) : std::floor(seconds * 1e7);
    if (!(v > -9.2e18)) {
        return std::numeric_limits<std::int64_t>::min();
    }
    if (!(v < 9.2e18)) {
        return std::numeric_limits<std::int64_t>::max();
    }
    return static_cast<std::int64_t>(v);
}

// The times the grid shows between `left` and `right` (x), with one tick of
// slack either side. Without a usable zoom, or with ppq 0 (every time then
// lies at tick 0), every time may show.
[[nodiscard]] inline TimeWindow time_window(const Mapping& map,
                                            const score::tempo_map::TempoConverter& tempo,
                                            float left, float right) {
    const double ppt = static_cast<double>(map.px_per_tick);
    if (!(ppt > 0.0) || !std::isfinite(ppt) || tempo.ppq() == 0) {
        return TimeWindow{};
    }
    const auto tick_at = [&](float x) {
        return (static_cast<double>(x) - static_cast<double>(map.grid_left) +
                static_cast<double>(map.scroll_x)) /
               ppt;
    };
    const double t0 = tick_at(left) - 1.0;
    const double t1 = tick_at(right) + 1.0;
    TimeWindow w;
    // Times before tick 0 all convert to tick 0 or less.
    w.lo = t0 <= 0.0 ? std::numeric_limits<std::int64_t>::min()
                     : seconds_to_hts(tempo.tick_to_seconds(t0), false);
    w.hi = seconds_to_hts(tempo.tick_to_seconds(std::max(t1, 0.0)), true);
    return w;
}

}  // namespace velmora::piano_roll
