#pragma once

// The piano_roll unit, the central note surface: its records (`PianoRollState` with `DragState`,
// piano_roll_state.hpp; `PianoRollParams`, `PianoRollOutcome`, `InlineLyricEditor`), the panel
// rectangles (layout.hpp), the tick and row mapping (mapping.hpp), the view rules (centring,
// follow, wheel and gesture zoom and scroll; view_input.hpp), `hit_test`, `seek_tick_at` and the
// move-drag start positions, all without ImGui; and `show_piano_roll` here, the per-frame view
// over them, whose steps share one layout and one tempo converter.

#include "velmora/foundation/rect.hpp"
#include "velmora/piano_roll/piano_roll_params.hpp"

namespace velmora::piano_roll {

// Draws and handles the piano roll for one frame in `area` (screen
// coordinates) of the current window, which must be created with
// ImGuiWindowFlags_NoScrollWithMouse and ImGuiWindowFlags_NoMove: the panel
// takes the wheel and drags itself. The panel takes the area's width and at
// least 280 points of height; the cursor ends at its bottom left. Writes the
// document, the state, the selection and the lyric editor of `params`.
[[nodiscard]] PianoRollOutcome show_piano_roll(const foundation::Rect& area,
                                               PianoRollParams& params);

}  // namespace velmora::piano_roll
