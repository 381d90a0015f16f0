#pragma once

#include "velmora/piano_roll/piano_roll_state.hpp"

namespace velmora::app {

// The piano roll's horizontal zoom by `factor` (1.25 in, 0.8 out) about its
// anchor in a `display_width` wide window (main_window::zoom_view): the one
// zoom of the shortcuts and the action bar.
void zoom_step(piano_roll::PianoRollState& state, float factor, float display_width);

// Scroll 0, 0.35 points per tick, and the vertical scroll placed anew.
void zoom_reset(piano_roll::PianoRollState& state);

}  // namespace velmora::app
