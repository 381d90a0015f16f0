#pragma once

#include <cstdint>

#include "velmora/foundation/rect.hpp"
#include "velmora/foundation/tools.hpp"
#include "velmora/render_data/bake_status.hpp"

namespace velmora::piano_roll {

// The piano roll's fixed measures, in points.
inline constexpr float kMinHeight = 280.0f;
inline constexpr float kRulerHeight = 32.0f;
inline constexpr float kBandHeight = 12.0f;
inline constexpr float kKeysWidth = 56.0f;
inline constexpr float kLanesHeight = 72.0f;

// The panel's rectangles, in points.
struct PianoRollLayout {
    foundation::Rect r;      // the whole panel
    foundation::Rect ruler;  // its top 32 points
    foundation::Rect band;   // the bake band below the ruler, 12 or 0 points
    foundation::Rect grid;   // the note grid, right of the keys
    foundation::Rect keys;   // the keys column beside the grid
    foundation::Rect lanes;  // the bottom 72 points
};

// The status when it is the active voice's ("voice-" and the channel number
// plus one), else null: the bake band shows no other voice's preview.
[[nodiscard]] const render_data::BakeStatus* shown_bake_status(
    const render_data::BakeStatus* status, std::uint8_t active_channel);

// The rectangles of a panel drawn in `area`: its full width (never negative)
// and a height of at least 280. The bake band shows in Timing and Pitch, and
// in Plan when `band_shown` (a shown bake status).
[[nodiscard]] PianoRollLayout layout(const foundation::Rect& area, foundation::EditorMode mode,
                                     bool band_shown);

}  // namespace velmora::piano_roll
