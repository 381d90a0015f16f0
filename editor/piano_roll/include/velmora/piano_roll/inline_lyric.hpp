#pragma once

// The inline lyric editor's rules: where its layer lies over the edited
// note, how it looks, and what a frame's input decides.

#include <cstdint>

#include "velmora/foundation/rect.hpp"
#include "velmora/foundation/rgba.hpp"

namespace velmora::piano_roll {

// The layer: white, a 1.5-point outline, a 4-point inner margin; the field
// inside it 13-point text.
inline constexpr foundation::Rgba kLyricLayerFill{255, 255, 255, 255};
inline constexpr foundation::Rgba kLyricLayerBorder{59, 130, 246, 255};
inline constexpr float kLyricLayerBorderWidth = 1.5f;
inline constexpr float kLyricLayerPadding = 4.0f;
inline constexpr float kLyricFieldTextSize = 13.0f;
inline constexpr foundation::Rgba kLyricFieldText{30, 41, 59, 255};
// The frames after opening, or after moving on with Tab, in which losing
// the focus or clicking elsewhere does not commit yet.
inline constexpr std::uint8_t kLyricOpenGrace = 6;
inline constexpr std::uint8_t kLyricAdvanceGrace = 3;

// The layer's place: at least 140 points wide (the note's width when wider)
// but at most 55% of the grid, its left at the note's start kept inside the
// grid, its top 2 points above the row kept between the grid's top and 24
// points above its bottom. `x0`, `x1`: the note's start and end; `row_top`:
// its row's top. The layer's height is its content's.
struct LyricPlacement {
    ImVec2 pos;
    float width = 0.0f;
};
[[nodiscard]] LyricPlacement lyric_placement(float x0, float x1, float row_top,
                                             const foundation::Rect& grid);

// What the editor does with a frame's input.
enum class LyricDecision : std::uint8_t { None, Cancel, Commit, CommitAndAdvance };

// Escape with the focus cancels, whatever else happened; Tab with the focus
// commits and moves on; Enter with the focus, a focus loss or a click outside
// the layer once the grace is over commit.
[[nodiscard]] LyricDecision lyric_decision(bool focus, bool lost_focus, bool escape, bool enter,
                                           bool tab, std::uint8_t grace, bool click_outside);

}  // namespace velmora::piano_roll
