/*
 * Turns a pointer position into a tick to seek to, optionally docked to the nearest grid step or
 * note edge. The position is first mapped to a raw tick and clamped to the document, then each
 * enabled kind of target competes on distance. The grid is tried first and notes must beat it, and
 * a target farther away than the dock radius leaves the raw tick as the result.
 */
#include "velmora/piano_roll/seek.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace velmora::piano_roll {

double seek_tick_at(float x, float left, float scroll_x, float px_per_tick,
                    const score::ScoreDocument& document, score::Quantize quantize,
                    settings::SeekDockMode seek_dock, float seek_dock_px) {
    using settings::SeekDockMode;
    // Written as a negation so that a NaN scale is refused along with zero and negative ones.
    if (!(px_per_tick > 0.0f)) {
        return 0.0;
    }
    const double end = document.max_tick();
    const double ppt = px_per_tick;
    double raw = (static_cast<double>(scroll_x) + x - left) / ppt;
    raw = std::isfinite(raw) ? std::min(std::max(raw, 0.0), end) : 0.0;
    if (seek_dock == SeekDockMode::Free) {
        return raw;
    }
    const double dock_px = std::isfinite(seek_dock_px) ? std::max(seek_dock_px, 0.0f) : 0.0f;
    // The radius is given in pixels, so it covers more ticks when zoomed out: 8 px at 0.5 px per
    // tick is 16 ticks.
    const double dock = dock_px / ppt;

    double best = raw;
    double best_distance = std::numeric_limits<double>::infinity();
    if (seek_dock == SeekDockMode::Grid || seek_dock == SeekDockMode::GridAndNotes) {
        const double g = quantize.ticks(document.ppq);
        // With a step of 120, raw 290 rounds to 2 steps, or 240, which is taken only if the radius
        // is at least 50 ticks.
        const double c = std::min(end, std::max(0.0, std::round(raw / g) * g));
        if (std::abs(c - raw) <= dock) {
            best = c;
            best_distance = std::abs(c - raw);
        }
    }
    if (seek_dock == SeekDockMode::Notes || seek_dock == SeekDockMode::GridAndNotes) {
        const score::MidiChannel active = score::MidiChannel::make(document.active_channel.value);
        const auto consider = [&](std::uint32_t tick) {
            const double c = std::min(static_cast<double>(tick), end);
            const double d = std::abs(c - raw);
            // The strict comparison lets the grid, or an earlier note edge, win a tie.
            if (d < best_distance && d <= dock) {
                best = c;
                best_distance = d;
            }
        };
        for (const score::Note& n : document.notes) {
            if (n.channel == active) {
                consider(n.start_tick);
                consider(n.end_tick);
            }
        }
    }
    return best;
}

}  // namespace velmora::piano_roll
