#pragma once

// The layers the modes add to a frame: the PHONES lane of Plan and Pitch
// and the pitch overlays of Pitch. Each paints in a file of its own.

#include "roll_frame.hpp"

namespace velmora::piano_roll {

// The lanes area's contents in Plan and Pitch, over its background.
void draw_phone_bar(RollFrame& f);
// Pitch mode only: the expression curves, the F0 curve or the status.
void paint_pitch_overlays(RollFrame& f);

}  // namespace velmora::piano_roll
