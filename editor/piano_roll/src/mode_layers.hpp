#pragma once

// The layers the modes add to a frame: the PHONES lane of Plan and Pitch,
// the pitch overlays of Pitch, and the timing lanes, boundaries and their
// handles of Timing. Each lives in a file of its own.

#include "roll_frame.hpp"

namespace velmora::piano_roll {

// The lanes area's contents in Plan and Pitch, over its background.
void draw_phone_bar(RollFrame& f);
// The EDITED and ENGINE lanes, in Timing.
void paint_timing_lanes(RollFrame& f);
// Pitch mode only: the expression curves, the F0 curve or the status.
void paint_pitch_overlays(RollFrame& f);
// Timing mode only: the frame's boundaries, then their overlay.
void paint_timing_overlay(RollFrame& f);
// Timing mode's pick, clicks and drag start, and the boundary drag's update
// and end in every mode.
void handle_timing_mode(RollFrame& f);
// Timing mode: the lanes' hover text.
void show_lane_hover_text(RollFrame& f);
// The debug overlay's Timing half.
void paint_timing_debug(RollFrame& f);

}  // namespace velmora::piano_roll
