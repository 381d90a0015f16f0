/*
 * Prepares what the debug overlay shows: outlines for the layout's areas, the height at which the
 * readout starts, and four lines of text about the current state. `debug_readout` gathers the
 * text, calling on `selection_text`, `drag_text` and `timing_edit_count` for the parts that need
 * more than plain formatting. Everything is computed afresh from the arguments, and none of it
 * changes the document or the view state.
 */
#include "velmora/piano_roll/debug_overlay.hpp"

#include <algorithm>
#include <variant>

#include <fmt/format.h>

namespace velmora::piano_roll {

std::array<DebugRegion, 5> debug_regions(const PianoRollLayout& layout) {
    // The whole panel comes first and has an empty label; the areas after it carry theirs.
    return {
        DebugRegion{layout.r, 1.0f, {100, 116, 139, 120}, {}},
        DebugRegion{layout.ruler, 1.5f, {59, 130, 246, 200}, "ruler (seek)", ImVec2(4.0f, 2.0f)},
        DebugRegion{layout.keys, 1.0f, {100, 116, 139, 180}, "keys"},
        DebugRegion{layout.grid, 1.5f, {16, 185, 129, 200}, "roll"},
        DebugRegion{layout.lanes, 1.5f, {236, 72, 153, 200}, "PHONES"},
    };
}

float readout_top(const PianoRollLayout& layout, foundation::EditorMode mode) {
    if (mode == foundation::EditorMode::Timing) {
        // The lower limit keeps the text at least 20 points below the grid's top when the grid is
        // short: for a grid from 100 to 150, 150 - 90 gives 60, so 120 is used.
        return std::max(layout.grid.max.y - 90.0f, layout.grid.min.y + 20.0f);
    }
    return layout.grid.max.y - 58.0f;
}

// Lists at most six ids in the set's own order, with no sign that more follow: ids 1 to 8 give
// "n1,n2,n3,n4,n5,n6".
std::string selection_text(const std::set<score::NoteId>& selection) {
    if (selection.empty()) {
        return "—";
    }
    std::string out;
    std::size_t listed = 0;
    for (const score::NoteId id : selection) {
        if (listed == 6) {
            break;
        }
        fmt::format_to(std::back_inserter(out), "{}n{}", listed == 0 ? "" : ",", id.value);
        ++listed;
    }
    return out;
}

std::string drag_text(const std::optional<DragState>& drag) {
    if (!drag) {
        return "none";
    }
    // `std::visit` needs an overload for every alternative of the variant, so a new kind of drag
    // does not compile until it has its text here.
    struct Text {
        std::string operator()(const drag::Create&) const { return "Create"; }
        std::string operator()(const drag::Move& m) const {
            return fmt::format("Move×{}", m.ids.size());
        }
        std::string operator()(const drag::Resize& r) const {
            return fmt::format("Resize n{} {}", r.id.value, name(r.edge));
        }
        std::string operator()(const drag::TimingShift& t) const {
            return fmt::format("Timing n{}[{}] off={}", t.note_id.value, t.phone_index,
                               t.orig_offset);
        }
        std::string operator()(const drag::Seek&) const { return "Seek"; }
    };
    return std::visit(Text{}, *drag);
}

// Counts notes, not single edits: a note with a nudge and several boundary offsets adds one. A
// list of offsets that are all 0 still counts, since only its being empty is tested.
std::size_t timing_edit_count(const score::ScoreDocument& document) {
    return static_cast<std::size_t>(
        std::count_if(document.notes.begin(), document.notes.end(), [](const score::Note& n) {
            return n.timing_nudge_ticks != 0 || !n.timing_boundary_offsets.empty();
        }));
}

std::array<std::string, 4> debug_readout(const PianoRollParams& params) {
    const PianoRollState& state = params.state;
    // Shows the note id and the source index within it, such as "n12[3]", or a dash when no
    // boundary is selected.
    const std::string boundary =
        state.selected_boundary ? fmt::format("n{}[{}]", state.selected_boundary->note_id.value,
                                              state.selected_boundary->source_index)
                                : std::string("—");
    // The channel is printed one higher than stored, so a stored 0 reads "ch=1".
    return {
        fmt::format("mode={} tool={}  snap={} q={}", foundation::name(params.mode),
                    foundation::name(params.tool), params.snap_notes, params.quantize.identifier()),
        fmt::format("play={:.1f} {}  scroll=({:.0f},{:.0f})  px/tick={:.3f}", params.playhead_tick,
                    params.playing ? "PLAY" : "stop", state.scroll_x, state.scroll_y,
                    state.px_per_tick),
        fmt::format("sel=[{}]  tnode={}  drag={}  phones={}  t-edits={}",
                    selection_text(params.selection), boundary, drag_text(state.drag),
                    params.phone_events.size(), timing_edit_count(params.document)),
        fmt::format("notes={}  ch={}  F12=debug", params.document.notes.size(),
                    static_cast<unsigned>(params.document.active_channel.value) + 1u),
    };
}

}  // namespace velmora::piano_roll
