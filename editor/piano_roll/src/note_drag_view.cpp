// The running gesture in every mode: each dragged frame moves it on, the
// drag stop ends it; the click seek; the Create preview and the selection
// box painted over the grid.

#include <optional>
#include <utility>
#include <variant>

#include <imgui.h>

#include "roll_edit.hpp"
#include "velmora/piano_roll/box_select.hpp"
#include "velmora/piano_roll/note_drag.hpp"
#include "velmora/piano_roll/pointer_tick.hpp"

namespace velmora::piano_roll {

namespace {

// Create and Resize both go through here, so a drawn end and a dragged edge follow the same
// scroll, zoom, quantize and snap rules.
std::uint32_t placed_pointer_tick(const RollFrame& f, float x) {
    const PianoRollState& s = f.params.state;
    return placed_tick(f.params.document,
                       pointer_tick(x, f.layout.grid.min.x, s.scroll_x, s.px_per_tick),
                       f.params.quantize, f.params.snap_notes);
}

void update_drag(RollFrame& f, ImVec2 pointer) {
    PianoRollParams& p = f.params;
    PianoRollState& s = p.state;
    // The selection box is tracked beside s.drag, not inside it. The position is stored because
    // end_drag and paint_previews read the box's far corner from the state.
    if (s.marquee_pending) {
        s.pointer_pos = pointer;
    }
    if (!s.drag) {
        return;
    }
    // Create only updates the gesture, and its note enters the document in end_drag. Move and
    // Resize edit the document on each dragged frame.
    if (auto* create = std::get_if<drag::Create>(&*s.drag)) {
        create->cur_tick = placed_pointer_tick(f, pointer.x);
    } else if (const auto* move = std::get_if<drag::Move>(&*s.drag)) {
        ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeAll);
        const ImVec2 offset(pointer.x - move->origin.x, pointer.y - move->origin.y);
        (void)update_move(p.document, *move, offset, s.px_per_tick, ImGui::GetIO().KeyShift,
                          p.quantize, p.snap_notes);
    } else if (const auto* resize = std::get_if<drag::Resize>(&*s.drag)) {
        ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeEW);
        // The span is worked out from the edges stored at the press, so an edge squeezed in one
        // frame can open again in the next.
        apply_resize(p.document, resize->id,
                     resized_span(resize->edge, resize->orig_start, resize->orig_end,
                                  placed_pointer_tick(f, pointer.x)));
    }
}

void end_drag(RollFrame& f, ImVec2 pointer) {
    PianoRollParams& p = f.params;
    PianoRollState& s = p.state;
    score::ScoreDocument& doc = p.document;
    // The gesture is taken out of the state before it is acted on, so no branch below can leave it
    // running.
    const std::optional<DragState> ended = std::exchange(s.drag, std::nullopt);
    if (ended) {
        // Move and Resize have no branch here because update_drag has already written their result
        // to the document.
        if (const auto* create = std::get_if<drag::Create>(&*ended)) {
            const score::OccupiedSpan span = created_span(*create, grid_step(doc, p.quantize));
            // The document may refuse the note; the selection then stays as it was. Otherwise the
            // new note becomes the whole selection.
            if (const std::optional<score::NoteId> id =
                    doc.add_note_on_channel(span.start, span.end, create->midi,
                                            score::MidiChannel::make(doc.active_channel.value))) {
                p.selection = {*id};
            }
        } else if (std::holds_alternative<drag::Seek>(*ended)) {
            f.outcome.seek = seek_at(f, pointer.x);
        }
    }
    if (std::exchange(s.marquee_pending, false)) {
        // A box too small to count as one is treated as a click and seeks to the press position,
        // provided the press fell in the grid or lanes.
        if (box_is_click(s.press_pos, s.pointer_pos)) {
            if (in_grid_or_lanes(f, s.press_pos)) {
                f.outcome.seek = seek_at(f, s.press_pos.x);
            }
        } else {
            // Without Shift the box starts from an empty selection; with Shift the present one is
            // handed on to select_in_box.
            if (!ImGui::GetIO().KeyShift) {
                p.selection.clear();
            }
            select_in_box(doc, f.mapping(), box_between(s.press_pos, s.pointer_pos),
                          p.show_all_voices, p.selection);
        }
    }
    // Sorting waits until the gesture is over, after any note has been added. Fewer than two notes
    // cannot be out of order.
    if (doc.notes.size() >= 2) {
        doc.sort_notes();
    }
}

}  // namespace

// A frame that both drags and stops first moves the gesture to the final position, then ends it.
// The ruler's stop is looked at only when the panel has none, so end_drag runs at most once per
// call.
void update_or_end_drag(RollFrame& f) {
    const foundation::PointerResponse& panel = f.response;
    const foundation::PointerResponse& ruler = f.ruler;
    if (panel.dragged) {
        update_drag(f, in_points(f, panel.pointer_pos));
    }
    if (panel.drag_stopped) {
        end_drag(f, in_points(f, panel.pointer_pos));
    } else if (ruler.drag_stopped) {
        end_drag(f, in_points(f, ruler.pointer_pos));
    }
}

void click_seek(RollFrame& f) {
    // Seeks only for a plain click on empty space with the Pointer tool. show_piano_roll calls
    // this after update_or_end_drag, so a drag that ended this frame is already gone from the
    // state; hover_hit dates from earlier in the frame.
    if (!f.response.clicked || !f.pointer || f.params.tool != foundation::EditTool::Pointer ||
        f.hover_hit || f.params.state.drag || f.layout.ruler.contains(*f.pointer) ||
        !in_grid_or_lanes(f, *f.pointer)) {
        return;
    }
    f.outcome.seek = seek_at(f, f.pointer->x);
}

void paint_previews(RollFrame& f) {
    const PianoRollState& s = f.params.state;
    const auto* create = s.drag ? std::get_if<drag::Create>(&*s.drag) : nullptr;
    // Leaving before push_clip keeps the push and pop paired.
    if (create == nullptr && !s.marquee_pending) {
        return;
    }
    f.push_clip(f.layout.grid);
    if (create != nullptr) {
        f.fill(create_preview(*create, f.mapping()), kCreatePreviewFill, kCreatePreviewRounding);
    }
    if (s.marquee_pending) {
        f.stroke(box_between(s.press_pos, s.pointer_pos), kBoxOutline, kBoxOutlineWidth,
                 foundation::StrokeSide::Inside);
    }
    f.pop_clip();
}

}  // namespace velmora::piano_roll
