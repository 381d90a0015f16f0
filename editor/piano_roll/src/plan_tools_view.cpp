// Plan mode: the double click that opens an editor, the click of each tool
// and the drag start of each tool.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <imgui.h>

#include "roll_edit.hpp"
#include "velmora/piano_roll/inline_lyric.hpp"
#include "velmora/piano_roll/move_start.hpp"
#include "velmora/piano_roll/pointer_tick.hpp"

namespace velmora::piano_roll {

namespace {

using foundation::EditTool;

// What a Slur click can change in the selected notes.
struct SlurMarks {
    std::optional<score::SlurEdge> slur;
    std::optional<std::string> lyric;

    bool operator==(const SlurMarks&) const = default;
};

// Lists the marks in id order, skipping ids that the document lacks. click_note compares a list
// from before the edit with one from after it to learn whether the slur tool changed anything.
std::vector<SlurMarks> slur_marks(const score::ScoreDocument& doc,
                                  const std::set<score::NoteId>& ids) {
    std::vector<SlurMarks> out;
    out.reserve(ids.size());
    for (const score::NoteId id : ids) {
        if (const score::Note* n = doc.note(id)) {
            out.push_back(SlurMarks{n->slur, n->lyric});
        }
    }
    return out;
}

std::uint32_t tick_at(const RollFrame& f, float x) {
    const PianoRollState& s = f.params.state;
    return pointer_tick(x, f.layout.grid.min.x, s.scroll_x, s.px_per_tick);
}

std::uint32_t placed(const RollFrame& f, std::uint32_t tick) {
    return placed_tick(f.params.document, tick, f.params.quantize, f.params.snap_notes);
}

// A double click on a phoneme asks for the phone editor through the outcome; on any other part of
// a note it opens the inline lyric editor. Either way the running drag is dropped first.
void double_click(RollFrame& f, const Hit& hit) {
    PianoRollParams& p = f.params;
    p.state.drag.reset();
    if (hit.part == NoteHit::Phoneme) {
        commit_lyric_editor(f);
        f.outcome.open_phone_editor = hit.note;
        return;
    }
    // Text typed for another note is applied before the editor moves on, or it would be lost.
    if (p.lyric_editor.target && *p.lyric_editor.target != hit.note) {
        commit_lyric_editor(f);
    }
    // Looked up only after the commit, which can change the document.
    const score::Note* n = p.document.note(hit.note);
    if (n == nullptr) {
        return;
    }
    p.selection = {hit.note};
    p.lyric_editor.target = hit.note;
    // A note without a lyric opens with empty text.
    p.lyric_editor.text = n->lyric.value_or(std::string());
    p.state.lyric_focus_request = true;
    p.state.lyric_focus_grace = kLyricOpenGrace;
    f.outcome.close_phone_editor = true;
}

// Updates the selection first and then applies the tool, so Eraser and Slur act on the selection
// as this click leaves it.
void click_note(RollFrame& f, const Hit& hit, ImVec2 pointer) {
    PianoRollParams& p = f.params;
    score::ScoreDocument& doc = p.document;
    const ImGuiIO& io = ImGui::GetIO();
    if (!io.KeyCtrl && !io.KeyShift) {
        p.selection.clear();
    }
    // Toggles the note. After a plain click the selection is already empty, so the erase finds
    // nothing and the note becomes the only one selected; with Ctrl or Shift a selected note drops
    // out.
    if (!p.selection.erase(hit.note)) {
        p.selection.insert(hit.note);
    }
    f.outcome.clicked_note = hit.note;

    bool changed = false;
    switch (p.tool) {
        case EditTool::Eraser: {
            const std::size_t before = doc.notes.size();
            doc.remove_notes(p.selection);
            p.selection.clear();
            changed = doc.notes.size() != before;
            break;
        }
        case EditTool::SplitJoin:
            // Exactly two selected notes are joined; any other number splits the clicked note at
            // the pointer. A plain click leaves one note selected, so joining takes Ctrl or Shift.
            if (p.selection.size() == 2) {
                const score::NoteId a = *p.selection.begin();
                const score::NoteId b = *std::next(p.selection.begin());
                changed = doc.join_notes(a, b);
                p.selection.clear();
            } else {
                changed = doc.split_note(hit.note, placed(f, tick_at(f, pointer.x))).has_value();
            }
            break;
        case EditTool::Slur: {
            const std::vector<SlurMarks> before = slur_marks(doc, p.selection);
            doc.slur_selection(std::vector<score::NoteId>(p.selection.begin(), p.selection.end()));
            changed = slur_marks(doc, p.selection) != before;
            break;
        }
        case EditTool::Pointer:
        case EditTool::Pencil:
            break;
    }
    // Keeps a change that an earlier step of the frame has already reported.
    f.outcome.changed = f.outcome.changed || changed;
}

// Pencil starts a new note and Pointer starts a marquee, a resize or a move, depending on what
// lies under the press. The other tools have no drag.
void start_drag(RollFrame& f, ImVec2 press) {
    PianoRollParams& p = f.params;
    PianoRollState& s = p.state;
    const foundation::Rect& grid = f.layout.grid;
    if (p.tool == EditTool::Pencil) {
        const std::uint32_t t = placed(f, tick_at(f, press.x));
        const std::uint32_t step = grid_step(p.document, p.quantize);
        // Summed in 64 bits so that it cannot wrap: tick 4294967200 plus a step of 480 is
        // 4294967680, which is then capped at 4294967295.
        const std::uint64_t end = std::uint64_t{t} + step;
        s.drag = drag::Create{
            .start_tick = t,
            .cur_tick = static_cast<std::uint32_t>(
                std::min<std::uint64_t>(end, std::numeric_limits<std::uint32_t>::max())),
            .midi = pointer_key(press.y, grid.min.y, s.scroll_y),
        };
        return;
    }
    if (p.tool != EditTool::Pointer) {
        return;
    }
    const std::optional<Hit> hit = hit_test(p.document, press, grid, s, p.show_all_voices);
    if (!hit) {
        // On empty grid the marquee is only marked as pending, with the press as both of its
        // corners so far.
        s.marquee_pending = true;
        s.press_pos = press;
        s.pointer_pos = press;
        return;
    }
    const score::Note* n = p.document.note(hit->note);
    if (n == nullptr) {
        return;
    }
    if (hit->part == NoteHit::LeftEdge || hit->part == NoteHit::RightEdge) {
        s.drag = drag::Resize{
            .id = hit->note,
            .edge = hit->part == NoteHit::LeftEdge ? ResizeEdge::Left : ResizeEdge::Right,
            .orig_start = n->start_tick,
            .orig_end = n->end_tick,
        };
        p.selection.insert(hit->note);
        return;
    }
    // Dragging a selected note moves the whole selection; dragging an unselected one selects it
    // alone first.
    if (!p.selection.contains(hit->note)) {
        p.selection = {hit->note};
    }
    // Taken after the selection is settled, so the start positions cover the same notes as the
    // ids.
    MoveStartPositions start = move_start_positions(p.selection, p.document);
    s.drag = drag::Move{
        .ids = std::vector<score::NoteId>(p.selection.begin(), p.selection.end()),
        .origin = press,
        .orig = std::move(start.spans),
        .orig_keys = std::move(start.keys),
    };
}

}  // namespace

// The three checks are independent and run in this order, so a drag start sees the selection that
// a click in the same frame left behind.
void handle_plan(RollFrame& f) {
    const foundation::PointerResponse& r = f.response;
    if (r.double_clicked && f.hover_hit) {
        double_click(f, *f.hover_hit);
    }
    if (r.clicked && f.pointer) {
        if (f.hover_hit) {
            click_note(f, *f.hover_hit, *f.pointer);
        } else if (f.params.tool == EditTool::Pointer && !ImGui::GetIO().KeyShift &&
                   !f.layout.ruler.contains(*f.pointer)) {
            // A plain Pointer click on no note clears the selection; Shift keeps it, and so does a
            // click in the ruler.
            f.params.selection.clear();
        }
    }
    if (r.drag_started) {
        // Uses where the button went down, not where the pointer is now, so the gesture applies to
        // what was pressed. The response is in screen coordinates, while the layout is in points.
        const ImVec2 press = in_points(f, r.press_pos);
        if (f.layout.grid.contains(press)) {
            start_drag(f, press);
        }
    }
}

}  // namespace velmora::piano_roll
