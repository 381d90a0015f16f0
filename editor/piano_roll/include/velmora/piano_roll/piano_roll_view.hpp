#pragma once

// The piano_roll unit, the central note surface: its records (`PianoRollState` with `DragState`,
// piano_roll_state.hpp; `PianoRollParams`, `PianoRollOutcome`, `InlineLyricEditor`), the panel
// rectangles (layout.hpp), the tick and row mapping (mapping.hpp), the view rules (centring,
// follow, wheel and gesture zoom and scroll; view_input.hpp), `hit_test`, `seek_tick_at` and the
// move-drag start positions; the painting decisions one item at a time: bars, beats and the
// steps a frame can see (time_grid.hpp: `TimeGrid`, `visible_steps`, `grid_line`), the ruler,
// keys and veil (frame_style.hpp), the bake band (bake_band.hpp), note bodies (note_body.hpp),
// slurs (slur_arc.hpp: `sort_slur_marks`, `SlurWalk`, `slur_arc`), phone labels
// (phone_labels.hpp: `PhoneLabelRow`; phone_owner_index.hpp: `PhoneOwnerIndex`,
// `index_phone_owners`), lyrics (note_text.hpp), the playhead (playhead.hpp) and the debug
// overlay (debug_overlay.hpp: `debug_readout`); the editing rules: pointer ticks and keys
// (pointer_tick.hpp), the note drags (note_drag.hpp: `move_delta`, `update_move`,
// `resized_span`, `created_span`, the Create preview), the selection box (box_select.hpp) and the
// inline lyric editor's placement and decisions (inline_lyric.hpp), the tempo anchors
// (tempo_anchor.hpp: `tempo_in_effect`, `probe_anchor`, `bar_beat`, `tempo_menu` and the
// "Tempo anchor" dialog's arithmetic and effects), all without ImGui; and
// `show_piano_roll` here, the per-frame view over them, whose steps share one layout and one
// tempo converter and allocate nothing per note. The gallery program `velmora_piano_roll_gallery`
// (gallery/) draws its scenes for the end-to-end tests.
//
// The modes' own layers, each with its logic in a header of its own: the PHONES lane of Plan and
// Pitch (phone_bar.hpp: `CellGeom`, `LabelPlace`, `LabelLevels`), Pitch mode's expression curves,
// F0 runs and bridges (pitch_overlay.hpp), Timing mode's EDITED and ENGINE lanes with their hover
// text (timing_lanes.hpp: `engine_aligned_edited`, `prepare_timing_lanes`,
// `timing_phone_tooltip_text`) and its boundaries, pick and offsets (timing_boundary.hpp:
// `collect_timing_boundaries`; focused_timing_node.hpp); rows are culled in time before their
// times are converted (time_window.hpp).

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
