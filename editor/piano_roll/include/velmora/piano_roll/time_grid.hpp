#pragma once

// The song's time divisions on the grid: bars, beats and grid steps, and the
// steps a frame can see.

#include <cstdint>
#include <optional>

#include "velmora/foundation/rgba.hpp"
#include "velmora/piano_roll/mapping.hpp"
#include "velmora/score/document.hpp"

namespace velmora::piano_roll {

// The document's beat and bar lengths in ticks, computed in 64 bits so that
// no product wraps. Present only when `ppq` and `time_beats` are both at
// least 1: a document without them draws no grid lines, beats or bar badges.
struct TimeGrid {
    std::uint64_t ppq = 0;
    std::uint64_t beats = 0;  // per bar
    std::uint64_t bar = 0;    // ppq × beats

    [[nodiscard]] static std::optional<TimeGrid> of(const score::ScoreDocument& document);

    // A beat tick starts a bar when its beat number is a multiple of the
    // beats per bar.
    [[nodiscard]] bool starts_bar(std::uint64_t beat_tick) const {
        return (beat_tick / ppq) % beats == 0;
    }
    // Bars are numbered from 1 at tick 0.
    [[nodiscard]] std::uint64_t bar_number(std::uint64_t tick) const { return tick / bar + 1; }
};

// The last tick the grid lines and beats run to: the song end plus four
// beats.
[[nodiscard]] std::uint64_t grid_end(const score::ScoreDocument& document);

// The multiples of `step` from `first` to `last` inclusive (none when first >
// last).
struct StepRange {
    std::uint64_t first = 1;
    std::uint64_t last = 0;
    std::uint64_t step = 1;

    [[nodiscard]] bool empty() const { return first > last; }
};

// The multiples of `step` from 0 up to `end` whose x can lie within `left`
// … `right`, with one step spare on each side so that the caller's own x
// test decides: exactly the ticks a walk from tick 0 would draw, without
// walking the steps off screen. None for a step of 0 or a zoom that is not
// a positive finite number.
[[nodiscard]] StepRange visible_steps(const Mapping& map, float left, float right,
                                      std::uint64_t step, std::uint64_t end);

// Grid lines, by the finest division a tick falls on.
inline constexpr foundation::Rgba kBarLineColour{148, 163, 184};
inline constexpr foundation::Rgba kBeatLineColour{203, 213, 225};
inline constexpr foundation::Rgba kStepLineColour{226, 232, 240};
inline constexpr float kBarLineWidth = 2.0f;
inline constexpr float kThinLineWidth = 1.0f;

struct GridLine {
    float width = kThinLineWidth;
    foundation::Rgba colour = kStepLineColour;
    bool bar = false;  // it also runs on through the lanes area

    bool operator==(const GridLine&) const = default;
};

// The grid line at `tick`, a multiple of the grid step.
[[nodiscard]] GridLine grid_line(const TimeGrid& grid, std::uint64_t tick);

}  // namespace velmora::piano_roll
