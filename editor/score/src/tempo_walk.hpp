#pragma once

// The two conversions over a map already in normal form. The public
// conversions normalise a fresh copy and call these; the wall-clock remap
// normalises its two maps once and calls these for every note, which gives
// the same bits since normalising a normal map changes nothing.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>

#include "velmora/language/authored.hpp"

namespace velmora::score::tempo_map::detail {

// A conversion is made only with a non-zero `ppq` and a finite input above 0.
inline bool converts(std::uint32_t ppq, double value) {
    return ppq != 0 && std::isfinite(value) && value > 0.0;
}

// Seconds at `tick` (converts() holds); a tick on a point is computed in the
// segment that ends there.
inline double seconds_at(std::uint32_t ppq, std::span<const language::TempoPoint> map,
                         double tick) {
    double start = 0.0;
    std::size_t i = 0;
    for (; i + 1 < map.size() && tick > static_cast<double>(map[i + 1].tick); ++i) {
        const double delta = static_cast<double>(map[i + 1].tick - map[i].tick);
        start += 60.0 / map[i].bpm * delta / static_cast<double>(ppq);
    }
    const double seconds = start + 60.0 / map[i].bpm * (tick - static_cast<double>(map[i].tick)) /
                                       static_cast<double>(ppq);
    return std::isfinite(seconds) && seconds >= 0.0 ? seconds : 0.0;
}

// The tick position at `seconds` (converts() holds); a time on a point uses
// the segment that ends there.
inline double tick_at(std::uint32_t ppq, std::span<const language::TempoPoint> map,
                      double seconds) {
    double start = 0.0;
    std::size_t i = 0;
    for (; i + 1 < map.size(); ++i) {
        const double delta = static_cast<double>(map[i + 1].tick - map[i].tick);
        const double end = start + 60.0 / map[i].bpm * delta / static_cast<double>(ppq);
        if (end >= seconds) {
            break;
        }
        start = end;
    }
    return static_cast<double>(map[i].tick) +
           map[i].bpm / 60.0 * (seconds - start) * static_cast<double>(ppq);
}

}  // namespace velmora::score::tempo_map::detail
