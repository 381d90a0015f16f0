/*
 * Formats the editor's state as text for the debug display. debug_rows gives the general label and
 * value pairs, and focused_node_lines the details of the one focused timing boundary. Both read
 * the same DebugInputs, change nothing and accept a null document, so the display also works with
 * no score at hand.
 */
#include "velmora/main_window/debug_rows.hpp"

#include <algorithm>

#include <fmt/format.h>

namespace velmora::main_window {

namespace {

std::string_view role_name(language::PhoneRole role) {
    switch (role) {
        case language::PhoneRole::Pre:
            return "Pre";
        case language::PhoneRole::Anchor:
            return "Anchor";
        case language::PhoneRole::Tail:
            return "Tail";
        case language::PhoneRole::Breath:
            return "Breath";
    }
    // Reached only by a value outside the enumerators; the switch has no default.
    return "Pre";
}

std::string selection_text(const std::set<score::NoteId>* selection) {
    // A null selection and an empty one read the same. The set iterates in ascending order, so ids
    // 7 and 3 give "n3 n7".
    if (selection == nullptr || selection->empty()) {
        return "—";
    }
    std::string out;
    for (const score::NoteId id : *selection) {
        if (!out.empty()) {
            out.push_back(' ');
        }
        fmt::format_to(std::back_inserter(out), "n{}", id.value);
    }
    return out;
}

std::string list_text(const std::vector<std::int32_t>& values) {
    return fmt::format("[{}]", fmt::join(values, ", "));
}

}  // namespace

std::string lyric_debug(const std::optional<std::string>& lyric) {
    if (!lyric) {
        return "None";
    }
    std::string out = "Some(\"";
    for (const char c : *lyric) {
        // Only the backslash and the double quote are escaped, so a"b reads Some("a\"b"). Other
        // bytes pass through, which keeps UTF-8 text whole but also leaves a line break as it is.
        if (c == '\\' || c == '"') {
            out.push_back('\\');
        }
        out.push_back(c);
    }
    out += "\")";
    return out;
}

std::vector<DebugRow> debug_rows(const DebugInputs& in) {
    const score::ScoreDocument empty;
    // An empty score stands in for a missing one, so the tick conversion and the edit count below
    // need no null checks. It is a local that `doc` may refer to, so the rows must hold their own
    // text.
    const score::ScoreDocument& doc = in.document != nullptr ? *in.document : empty;
    const auto edits = std::count_if(doc.notes.begin(), doc.notes.end(),
                                     [](const score::Note& n) { return n.has_timing_edits(); });
    std::vector<DebugRow> rows;
    rows.push_back({"mode", std::string(foundation::name(in.mode))});
    rows.push_back({"tool", std::string(foundation::name(in.tool))});
    rows.push_back({"playhead", fmt::format("{:.2f} ticks  ({:.3f}s)", in.playhead_tick,
                                            doc.tick_to_seconds(in.playhead_tick))});
    rows.push_back({"scroll", fmt::format("x={:.1f}  y={:.1f}", in.scroll_x, in.scroll_y)});
    rows.push_back({"zoom", fmt::format("{:.4f} px/tick", in.pixels_per_tick)});
    rows.push_back({"quantize", fmt::format("{}  snap={}  dock={}", in.quantize.identifier(),
                                            in.snap_notes, settings::identifier(in.seek_dock))});
    rows.push_back({"selection", selection_text(in.selection)});
    // The pair holds the note's id, then the index of the boundary within that note.
    rows.push_back({"gap / BSP", in.focused_timing_node
                                     ? fmt::format("boundary before n{}[{}]",
                                                   in.focused_timing_node->first.value,
                                                   in.focused_timing_node->second)
                                     : std::string("—")});
    rows.push_back({"drag", in.drag.empty() ? std::string("None") : std::string(in.drag)});
    rows.push_back({"phones", fmt::format("{} events (active cast)", in.phones.size())});
    rows.push_back({"timing edits", fmt::format("{} notes with offsets", edits)});
    rows.push_back({"preview gen", fmt::format("{}", in.orchestration_generation)});
    return rows;
}

// No value means that no node is focused. With one focused, the note lines and the phone text are
// filled independently, and either may stay empty.
std::optional<FocusedNodeLines> focused_node_lines(const DebugInputs& in) {
    if (!in.focused_timing_node) {
        return std::nullopt;
    }
    const auto [id, index] = *in.focused_timing_node;
    FocusedNodeLines out;
    if (in.document != nullptr) {
        const auto& notes = in.document->notes;
        const auto it = std::find_if(notes.begin(), notes.end(),
                                     [id](const score::Note& n) { return n.id == id; });
        // The focus can name a note that the document does not hold; the note lines are then left
        // out and the phone search still runs.
        if (it != notes.end()) {
            // An index past the stored offsets reads as 0, the same view can_reset_focused_node
            // takes: with offsets [0, 12], index 1 shows 12 and index 2 shows 0.
            const std::int32_t offset =
                index < it->timing_boundary_offsets.size() ? it->timing_boundary_offsets[index] : 0;
            out.note.push_back(fmt::format("n{}  ticks=[{}, {})  midi={}  lyric={}", id.value,
                                           it->start_tick, it->end_tick, it->midi,
                                           lyric_debug(it->lyric)));
            out.note.push_back(fmt::format("boundary_offset[{}] = {}  whole_nudge = {}", index,
                                           offset, it->timing_nudge_ticks));
            out.note.push_back(
                fmt::format("all offsets = {}", list_text(it->timing_boundary_offsets)));
        }
    }
    // Phone events carry their owner as text, so the id is put in the same "n" form to be
    // compared; for id 5 that is "n5".
    const std::string owner = fmt::format("n{}", id.value);
    for (const sinsy::PhoneEvent& e : in.phones) {
        // Both the owner and the source index must match, since a note can own several phones. The
        // first match is taken.
        if (e.owner_id == owner && e.source_index == index) {
            out.phone =
                fmt::format("phone={}  role={}\nstart={}  base_start={}\nend={}  base_end={}",
                            e.phone, role_name(e.role), e.start_100ns, e.plan_start_100ns,
                            e.end_100ns, e.plan_end_100ns);
            break;
        }
    }
    return out;
}

}  // namespace velmora::main_window
