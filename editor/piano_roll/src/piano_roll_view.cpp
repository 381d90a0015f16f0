/*
 * Runs one frame of the piano roll: it gathers the pointer and layout into a RollFrame, adjusts
 * the view, paints the layers, then handles input. The steps share that frame and the persistent
 * PianoRollState, and what the caller must act on, such as a seek, leaves through f.outcome. Notes
 * are painted before the drag is handled, so an edit made by a drag shows in the next frame, while
 * the create preview and selection box are painted after it and are current.
 */
#include "velmora/piano_roll/piano_roll_view.hpp"

#include <cmath>
#include <optional>

#include <imgui.h>
#include <imgui_internal.h>  // SetItemKeyOwner

#include "mode_layers.hpp"
#include "roll_edit.hpp"
#include "roll_frame.hpp"
#include "velmora/foundation/sense_area.hpp"
#include "velmora/foundation/toolkit.hpp"
#include "velmora/piano_roll/hit_test.hpp"
#include "velmora/piano_roll/layout.hpp"
#include "velmora/piano_roll/mapping.hpp"
#include "velmora/piano_roll/view_input.hpp"

namespace velmora::piano_roll {

namespace {

using foundation::EditorMode;
using foundation::Rect;

// Only divides, without shifting the origin, so the pointer must be divided by the same scale to
// be comparable with the layout.
Rect points(const Rect& r, float scale) {
    return Rect{ImVec2(r.min.x / scale, r.min.y / scale), ImVec2(r.max.x / scale, r.max.y / scale)};
}

// A selection box counts as a gesture although it is not held in state.drag.
bool gesture_running(const PianoRollState& state) {
    return state.drag.has_value() || state.marquee_pending;
}

// The frame's view input; ImGui has no touch gestures and no zoom of its own.
ViewInput gather_view_input(const RollFrame& f) {
    const ImGuiIO& io = ImGui::GetIO();
    ViewInput in;
    // ImGui reports the wheel in steps, so both axes are scaled to points before the view uses
    // them.
    in.wheel_dx = io.MouseWheelH * kWheelPoints;
    in.wheel_dy = io.MouseWheel * kWheelPoints;
    in.ctrl = io.KeyCtrl;
    in.shift = io.KeyShift;
    in.pointer = f.pointer;
    in.hovered = f.hovered;
    return in;
}

// Over an edge the horizontal-resize cursor, over a body the grab cursor.
void set_hover_cursor(const std::optional<Hit>& hit) {
    if (!hit) {
        return;
    }
    switch (hit->part) {
        case NoteHit::LeftEdge:
        case NoteHit::RightEdge:
            ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeEW);
            break;
        case NoteHit::Body:
            ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
            break;
        // The cursor is left alone over phoneme labels.
        case NoteHit::Phoneme:
            break;
    }
}

// The steps still to come, in painting and handling order; each part of
// the piano roll fills its own.
void paint_overlays(RollFrame& f) {
    paint_pitch_overlays(f);
    paint_timing_overlay(f);
}
void handle_mode(RollFrame& f) {
    if (f.params.mode == EditorMode::Plan) {
        handle_plan(f);
    }
}
void show_hover_texts(RollFrame& f) {
    show_lane_hover_text(f);
}

}  // namespace

PianoRollOutcome show_piano_roll(const Rect& area, PianoRollParams& params) {
    foundation::ToolkitContext& t = foundation::toolkit();
    // A scale of zero or less is replaced by 1, because coordinates are divided by it below.
    const float scale = t.scale > 0.0f ? t.scale : 1.0f;
    const score::ScoreDocument& document = params.document;
    PianoRollState& state = params.state;

    // Looked up before the frame is built because the layout depends on whether there is a status
    // to show.
    const render_data::BakeStatus* shown =
        shown_bake_status(params.bake_status, document.active_channel.value);
    // Designated initialisers must follow the order in which RollFrame declares its members. The
    // empty fields are filled in as sensing goes on.
    RollFrame f{
        .params = params,
        .layout = layout(points(area, scale), params.mode, shown != nullptr),
        .tempo = score::tempo_map::TempoConverter(document.ppq, document.tempo_map),
        .time = TimeGrid::of(document),
        .grid_end = grid_end(document),
        .bake_status = shown,
        .scale = scale,
        .painter = foundation::Painter(ImGui::GetWindowDrawList(), t),
        .response = {},
        .pointer = std::nullopt,
        .hovered = false,
        .hover_hit = std::nullopt,
        .outcome = {},
        .ruler = {},
        .ruler_has_pointer = false,
    };
    const Rect r = f.screen(f.layout.r);

    // The panel's place in the window, then its own sensing.
    ImGui::SetCursorScreenPos(r.min);
    ImGui::Dummy(ImVec2(r.width(), r.height()));
    f.response = foundation::sense_area("piano_roll.area", r, foundation::SenseFlags::AllowOverlap);
    if (f.response.hovered) {
        // Claims the wheel for the item just sensed, so that an enclosing window does not scroll
        // as well; it must stay right behind sense_area, as it acts on the last item.
        ImGui::SetItemKeyOwner(ImGuiKey_MouseWheelY);
        ImGui::SetItemKeyOwner(ImGuiKey_MouseWheelX);
    }
    // With no valid mouse position f.pointer stays empty, which is why later steps test it before
    // use.
    if (ImGui::IsMousePosValid()) {
        const ImVec2 p = ImGui::GetIO().MousePos;
        f.pointer = ImVec2(p.x / scale, p.y / scale);
    }
    // The flag keeps the window hovered while a pressed item holds the mouse; without it, hovering
    // would end as soon as a drag began.
    const bool nothing_above =
        ImGui::IsWindowHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem);
    f.hovered = panel_hovered(f.layout, f.response.hovered, nothing_above, f.pointer);

    // Centring precedes the playhead follow, so that following has the last word on the scroll
    // while playing.
    centre_once(state, f.layout.grid.height());
    if (params.playing && params.auto_follow) {
        follow_playhead(state, f.layout.grid, params.playhead_tick, params.auto_follow_dock);
    }
    // No hit test during a gesture: the note under a moving pointer is of no interest then, and
    // the cursor is left for update_drag to set.
    if (params.mode == EditorMode::Plan && !gesture_running(state) && f.pointer && f.hovered &&
        f.layout.grid.contains(*f.pointer)) {
        f.hover_hit = hit_test(document, *f.pointer, f.layout.grid, state, params.show_all_voices);
        set_hover_cursor(f.hover_hit);
    }
    // A gesture's repaint needs no request: it arrives as input, and the
    // window draws frames for input.
    (void)apply_view_input(state, f.layout, gather_view_input(f));

    // Painting stays within the panel.
    f.push_clip(f.layout.r);
    // Painted from back to front, so a layer can be covered by those after it, and the playhead
    // lies over all of them.
    paint_frame(f);
    paint_notes(f);
    paint_veil(f);
    paint_keys(f);
    paint_lanes(f);
    paint_overlays(f);
    paint_playhead(f);
    f.pop_clip();

    // The ruler goes first because its claim on the pointer decides whether the mode handler runs;
    // a press there must not also edit the grid.
    handle_ruler(f);
    if (!f.ruler_has_pointer) {
        handle_mode(f);
    }
    handle_timing_mode(f);
    // Precedes click_seek and paint_previews, so that both see the gesture as this frame left it,
    // moved on or ended.
    update_or_end_drag(f);
    click_seek(f);
    paint_previews(f);
    run_inline_editor(f);

    show_hover_texts(f);
    // The panel's clip was popped after painting and is set again so that the debug overlay stays
    // inside too.
    f.push_clip(f.layout.r);
    paint_debug_overlay(f);
    f.pop_clip();

    // Within the panel's extent, so the window's bounds are not stretched.
    ImGui::SetCursorScreenPos(ImVec2(r.min.x, r.max.y));
    return f.outcome;
}

}  // namespace velmora::piano_roll
