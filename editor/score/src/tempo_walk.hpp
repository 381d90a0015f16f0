#pragma once

// The two conversions over a map already in normal form, and the segment
// arithmetic they share with `TempoConverter`. The public conversions call
// these on the map given when it is normal, else on a normalised copy, which
// gives the same bits since normalising a normal map changes nothing.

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

// The time at which segment `i` (from point i to point i + 1) ends, given the
// time it starts at. Every walk sums the segments with this one expression,
// so a time summed once and kept has the bits of one summed on each call.
inline double segment_end(std::uint32_t ppq, std::span<const language::TempoPoint> map,
                          std::size_t i, double start) {
    const double delta = static_cast<double>(map[i + 1].tick - map[i].tick);
    return start + 60.0 / map[i].bpm * delta / static_cast<double>(ppq);
}

// Seconds at `tick` within the segment starting at `point` at time `start`.
inline double seconds_in_segment(std::uint32_t ppq, const language::TempoPoint& point, double start,
                                 double tick) {
    const double seconds = start + 60.0 / point.bpm * (tick - static_cast<double>(point.tick)) /
                                       static_cast<double>(ppq);
    return std::isfinite(seconds) && seconds >= 0.0 ? seconds : 0.0;
}

// The tick position at `seconds` within the segment starting at `point` at
// time `start`.
inline double tick_in_segment(std::uint32_t ppq, const language::TempoPoint& point, double start,
                              double seconds) {
    return static_cast<double>(point.tick) +
           point.bpm / 60.0 * (seconds - start) * static_cast<double>(ppq);
}

// Seconds at `tick` (converts() holds); a tick on a point is computed in the
// segment that ends there.
inline double seconds_at(std::uint32_t ppq, std::span<const language::TempoPoint> map,
                         double tick) {
    double start = 0.0;
    std::size_t i = 0;
    for (; i + 1 < map.size() && tick > static_cast<double>(map[i + 1].tick); ++i) {
        start = segment_end(ppq, map, i, start);
    }
    return seconds_in_segment(ppq, map[i], start, tick);
}

// The tick position at `seconds` (converts() holds); a time on a point uses
// the segment that ends there.
inline double tick_at(std::uint32_t ppq, std::span<const language::TempoPoint> map,
                      double seconds) {
    double start = 0.0;
    std::size_t i = 0;
    for (; i + 1 < map.size(); ++i) {
        const double end = segment_end(ppq, map, i, start);
        if (end >= seconds) {
            break;
        }
        start = end;
    }
    return tick_in_segment(ppq, map[i], start, seconds);
}

}  // namespace velmora::score::tempo_map::detail
