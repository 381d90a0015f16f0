/*
 * Computes which vertical grid lines are in view and how each one is drawn. TimeGrid::of gives the
 * beat and bar lengths or nothing when either would be zero, visible_steps limits the lines to the
 * view, and grid_line picks a style for each tick. Ticks are 64-bit here so that sums and products
 * of 32-bit document values do not wrap.
 */
#include "velmora/piano_roll/time_grid.hpp"

#include <cmath>

namespace velmora::piano_roll {

std::optional<TimeGrid> TimeGrid::of(const score::ScoreDocument& document) {
    const std::uint64_t ppq = document.ppq;
    const std::uint64_t beats = document.time_beats;
    if (ppq == 0 || beats == 0) {
        return std::nullopt;
    }
    return TimeGrid{ppq, beats, ppq * beats};
}

std::uint64_t grid_end(const score::ScoreDocument& document) {
    // The grid runs on for four times ppq after the last tick.
    return std::uint64_t{document.max_tick()} + 4 * std::uint64_t{document.ppq};
}

StepRange visible_steps(const Mapping& map, float left, float right, std::uint64_t step,
                        std::uint64_t end) {
    const double px = map.px_per_tick;
    if (step == 0 || !(px > 0.0) || !std::isfinite(px)) {
        // First is above last, so a loop over the range does nothing, and the step is never zero.
        return StepRange{1, 0, step == 0 ? 1 : step};
    }
    const auto step_at = [&](float x) {
        return ((static_cast<double>(x) - map.grid_left + map.scroll_x) / px) /
               static_cast<double>(step);
    };
    const std::uint64_t last_k = end / step;
    // One spare step on either side covers rounding at the edges. With a step of 120, a view from
    // step 2.5 to 6.2 gives 1.5 to 7.2, and so ticks 120 to 960.
    const double lo = step_at(left) - 1.0;
    const double hi = step_at(right) + 1.0;
    if (!(hi >= 0.0) || !(lo <= static_cast<double>(last_k))) {
        return StepRange{1, 0, step};
    }
    // Limited before the cast, because converting a negative or too large double to an unsigned
    // integer is undefined.
    const std::uint64_t k0 = lo <= 0.0 ? 0 : static_cast<std::uint64_t>(std::floor(lo));
    const std::uint64_t k1 =
        hi >= static_cast<double>(last_k) ? last_k : static_cast<std::uint64_t>(std::ceil(hi));
    return StepRange{k0 * step, k1 * step, step};
}

GridLine grid_line(const TimeGrid& grid, std::uint64_t tick) {
    // Bars are tested first, since each bar tick is also a multiple of ppq. The grid must come
    // from TimeGrid::of, which rules out a zero divisor.
    if (tick % grid.bar == 0) {
        return GridLine{kBarLineWidth, kBarLineColour, true};
    }
    if (tick % grid.ppq == 0) {
        return GridLine{kThinLineWidth, kBeatLineColour, false};
    }
    return GridLine{kThinLineWidth, kStepLineColour, false};
}

}  // namespace velmora::piano_roll
