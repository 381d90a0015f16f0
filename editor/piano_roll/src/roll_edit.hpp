#pragma once

// The steps of one piano-roll frame that turn input into edits, after the
// painting, in frame order: the ruler, the Plan mode's clicks and drag
// starts, the drag update or end and the click seek (every mode), the
// previews and the inline lyric editor.

#include <imgui.h>

#include "roll_frame.hpp"
#include "velmora/piano_roll/seek.hpp"

namespace velmora::piano_roll {

// The ruler's seeking and tempo anchors; sets `ruler_has_pointer`.
void handle_ruler(RollFrame& f);
// Plan mode: double clicks, clicks with the tools and drag starts.
void handle_plan(RollFrame& f);
// Every mode: the running gesture follows the pointer, or ends.
void update_or_end_drag(RollFrame& f);
// Every mode: a Pointer click on empty grid or lanes seeks.
void click_seek(RollFrame& f);
// The Create preview and the selection box.
void paint_previews(RollFrame& f);
// The inline lyric editor's layer and decisions.
void run_inline_editor(RollFrame& f);

// Applies the open inline lyric editor's text to its note (`changed` when
// that changed the document) and closes it; nothing when it is closed.
void commit_lyric_editor(RollFrame& f);

// A screen position in points.
[[nodiscard]] inline ImVec2 in_points(const RollFrame& f, ImVec2 screen) {
    return ImVec2(screen.x / f.scale, screen.y / f.scale);
}

// The seek position of a pointer at `x` (points).
[[nodiscard]] inline double seek_at(const RollFrame& f, float x) {
    const PianoRollState& s = f.params.state;
    return seek_tick_at(x, f.layout.grid.min.x, s.scroll_x, s.px_per_tick, f.params.document,
                        f.params.quantize, f.params.seek_dock, f.params.seek_dock_px);
}

// Whether `p` lies in the grid or the lanes area, where a click seeks.
[[nodiscard]] inline bool in_grid_or_lanes(const RollFrame& f, ImVec2 p) {
    return f.layout.grid.contains(p) || f.layout.lanes.contains(p);
}

}  // namespace velmora::piano_roll
