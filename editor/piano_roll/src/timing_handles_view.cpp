// Timing mode's handles on the boundaries: the pick under the pointer, the
// click that selects, the double click that resets, the drag that shifts
// every boundary the scope covers; and that drag's update and end in every
// mode.

#include <optional>
#include <variant>

#include <imgui.h>

#include "mode_layers.hpp"
#include "velmora/piano_roll/timing_boundary.hpp"
#include "velmora/sinsy/apply_scope.hpp"

namespace velmora::piano_roll {

namespace {

using sinsy::apply_scope::PhoneTarget;

// Picking and dragging are measured in points, while the response reports screen pixels.
ImVec2 points(const RollFrame& f, ImVec2 screen) {
    return ImVec2(screen.x / f.scale, screen.y / f.scale);
}

// Widens one boundary to all the phones that the current scope covers.
std::vector<PhoneTarget> targets_of(const RollFrame& f, const TimingBoundary& b) {
    return sinsy::apply_scope::phone_apply_targets(f.params.document, f.params.phone_events,
                                                   b.note_id, b.phone_index,
                                                   f.params.state.timing_scope);
}

// A chosen boundary and the roll's selection exclude each other, so taking one clears the other.
void select(RollFrame& f, const TimingBoundary& b) {
    f.params.state.selected_boundary = PhoneTarget{b.note_id, b.phone_index};
    f.params.selection.clear();
}

void handle_boundaries(RollFrame& f) {
    const std::vector<TimingBoundary>& list = f.params.state.scratch.boundaries;
    const foundation::Rect& g = f.layout.grid;
    const foundation::PointerResponse& r = f.response;
    // The result points into the scratch list, so it must not be kept once that list is refilled.
    // That is why select and the drag copy the ids.
    const auto picked = [&](ImVec2 p) -> const TimingBoundary* {
        const std::optional<std::size_t> i = pick_boundary(list, p.x, pick_zone(p, g));
        return i ? &list[*i] : nullptr;
    };
    const TimingBoundary* hovered = f.pointer ? picked(*f.pointer) : nullptr;
    if (hovered != nullptr) {
        ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeEW);
    }
    // Tested before the plain click, so that a double click resets the offsets even if it is
    // reported as a click too.
    if (r.double_clicked && hovered != nullptr) {
        select(f, *hovered);
        // Writing 0 puts the whole scope back, and the frame is marked as changed only if some
        // offset differed.
        if (set_boundary_offsets(f.params.document, targets_of(f, *hovered), 0)) {
            f.outcome.changed = true;
        }
    } else if (r.clicked) {
        if (hovered != nullptr) {
            select(f, *hovered);
        } else if (f.pointer && g.contains(*f.pointer)) {
            // A click on empty grid drops the selection, while a click outside the grid leaves it
            // alone.
            f.params.state.selected_boundary.reset();
        }
    }
    if (r.drag_started) {
        // A drag starts where it was pressed.
        const ImVec2 press = points(f, r.press_pos);
        if (const TimingBoundary* b = picked(press)) {
            const score::Note* n = f.params.document.note(b->note_id);
            // The targets and the original offset are fixed for the whole drag. Each later frame
            // computes from them rather than from the last written value, so rounding does not add
            // up and a change of scope has no effect midway.
            f.params.state.drag = drag::TimingShift{
                .note_id = b->note_id,
                .phone_index = b->phone_index,
                .targets = targets_of(f, *b),
                .origin_x = press.x,
                .orig_offset = n != nullptr ? boundary_offset(*n, b->phone_index) : 0,
            };
            select(f, *b);
        }
    }
}

}  // namespace

void handle_timing_mode(RollFrame& f) {
    PianoRollParams& params = f.params;
    // The mode, the ruler and the lyric editor only hold back new gestures. A shift already
    // running is carried on below regardless, so it can always end.
    if (params.mode == foundation::EditorMode::Timing && !f.ruler_has_pointer &&
        !params.lyric_editor.target) {
        handle_boundaries(f);
    }
    PianoRollState& state = params.state;
    if (!state.drag) {
        return;
    }
    drag::TimingShift* shift = std::get_if<drag::TimingShift>(&*state.drag);
    // Another gesture owns the drag slot, and it must not be reset from here.
    if (shift == nullptr) {
        return;
    }
    const foundation::PointerResponse& r = f.response;
    if (r.drag_stopped) {
        state.drag.reset();  // the edits were made while dragging
        return;
    }
    if (r.dragged) {
        ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeEW);
        const float x = points(f, r.pointer_pos).x;
        const std::int32_t off =
            dragged_offset(x - shift->origin_x, state.px_per_tick, shift->orig_offset);
        // All targets receive the pressed boundary's new offset, not a shift of their own: if two
        // stood at 5 and 20 and the first is dragged by 10, both become 15.
        if (set_boundary_offsets(params.document, shift->targets, off)) {
            f.outcome.changed = true;
        }
    }
}

}  // namespace velmora::piano_roll
