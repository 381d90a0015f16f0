#pragma once

// Where ticks and pitches lie on the grid: the formulas every part of the
// piano roll computes positions with.

#include <cstdint>

#include "velmora/foundation/rect.hpp"
#include "velmora/piano_roll/piano_roll_state.hpp"
#include "velmora/score/document.hpp"
#include "velmora/score/tempo_map.hpp"

namespace velmora::piano_roll {

// Rows are 18 points high; the grid shows keys 96 down to 36, 61 rows.
inline constexpr float kRowHeight = 18.0f;
inline constexpr std::uint8_t kTopKey = 96;
inline constexpr std::uint8_t kBottomKey = 36;
inline constexpr float kRowsHeight = 1098.0f;

// The row of a MIDI key, counted down from key 96 and wrapping as a byte:
// keys above 96 land on rows 225 to 255, far below the grid.
[[nodiscard]] constexpr std::uint8_t key_row(std::uint8_t key) {
    return static_cast<std::uint8_t>(kTopKey - key);
}

// The grid's tick and row mapping under one view state.
struct Mapping {
    float grid_left = 0.0f;
    float grid_top = 0.0f;
    float scroll_x = 0.0f;
    float scroll_y = 0.0f;
    float px_per_tick = 0.0f;

    [[nodiscard]] static Mapping of(const foundation::Rect& grid, const PianoRollState& state) {
        return Mapping{grid.min.x, grid.min.y, state.scroll_x, state.scroll_y, state.px_per_tick};
    }

    // x of a tick, computed in 64-bit floats and rounded to 32 bits.
    [[nodiscard]] float x(double tick) const {
        return static_cast<float>(static_cast<double>(grid_left) +
                                  tick * static_cast<double>(px_per_tick) -
                                  static_cast<double>(scroll_x));
    }
    // The top of a row.
    [[nodiscard]] float row_top(std::uint8_t row) const {
        return grid_top + static_cast<float>(row) * kRowHeight - scroll_y;
    }
    [[nodiscard]] float key_top(std::uint8_t key) const { return row_top(key_row(key)); }
};

// The grid step of the document under `quantize`, at least one tick.
[[nodiscard]] inline std::uint32_t grid_step(const score::ScoreDocument& document,
                                             score::Quantize quantize) {
    return quantize.ticks(document.ppq);
}

// A time in 100 ns units as a tick, exactly as ScoreDocument::hts_to_tick
// converts it, through the frame's converter.
[[nodiscard]] inline double hts_to_tick(const score::tempo_map::TempoConverter& tempo,
                                        std::int64_t hts) {
    return tempo.seconds_to_tick(static_cast<double>(hts) / 10'000'000.0);
}

}  // namespace velmora::piano_roll
