// The ruler strip's interaction: seeking by click and drag, Ctrl-click
// anchors, and the tempo-anchor menu of a secondary click. Not run while the
// inline lyric editor is open.

#include <cfloat>
#include <variant>

#include <imgui.h>

#include "roll_edit.hpp"
#include "velmora/foundation/sense_area.hpp"
#include "velmora/foundation/ui_probe.hpp"
#include "velmora/piano_roll/tempo_anchor.hpp"

namespace velmora::piano_roll {

namespace {

// ImGui finds a popup by its id within the current window, so OpenPopup and BeginPopup must both
// use this string.
constexpr const char* kMenu = "piano_roll.tempo_menu";
constexpr float kMenuMinWidth = 260.0f;

// The drag slot is a variant shared with other gestures, such as the timing shift, so an empty
// slot and another gesture's drag both give false.
bool seeking(const PianoRollState& s) {
    return s.drag && std::holds_alternative<drag::Seek>(*s.drag);
}

void show_tempo_menu(RollFrame& f) {
    // Applies to the next window begun, so it has to come before BeginPopup. FLT_MAX leaves the
    // maximum size open.
    ImGui::SetNextWindowSizeConstraints(ImVec2(kMenuMinWidth * f.scale, 0.0f),
                                        ImVec2(FLT_MAX, FLT_MAX));
    if (!ImGui::BeginPopup(kMenu)) {
        return;
    }
    foundation::probe_window(kMenu);
    score::ScoreDocument& doc = f.params.document;
    // Built again each frame from the probe saved at the click, so moving the pointer onto an item
    // does not change the tick it acts on.
    const TempoMenu menu = tempo_menu(f.params.state.tempo_anchor_probe, doc);
    ImGui::TextUnformatted(menu.label.c_str());
    ImGui::Separator();
    if (ImGui::MenuItem(menu.set_label.c_str())) {
        doc.set_tempo_point_preserving_wall(menu.tick, menu.bpm);
        f.outcome.changed = true;
        ImGui::CloseCurrentPopup();
    }
    foundation::probe_item(menu.found ? "piano_roll.tempo_menu.update_anchor"
                                      : "piano_roll.tempo_menu.add_anchor");
    if (ImGui::MenuItem("Edit anchor BPM\u2026")) {
        // Only asks for the dialog; the document is not touched here, so changed stays as it was.
        f.outcome.tempo_dialog = TempoDialogRequest{menu.tick, menu.bpm};
        ImGui::CloseCurrentPopup();
    }
    foundation::probe_item("piano_roll.tempo_menu.edit_anchor");
    if (menu.removable) {
        ImGui::Separator();
        if (ImGui::MenuItem("Remove anchor")) {
            doc.remove_tempo_point_preserving_wall(menu.anchor_tick);
            f.outcome.changed = true;
            ImGui::CloseCurrentPopup();
        }
        foundation::probe_item("piano_roll.tempo_menu.remove_anchor");
    }
    ImGui::EndPopup();
}

}  // namespace

void handle_ruler(RollFrame& f) {
    PianoRollParams& p = f.params;
    PianoRollState& s = p.state;
    // Set before the early return, because timing mode reads it to decide whether the grid may
    // take the pointer. A running seek keeps its claim after the pointer has left the strip.
    f.ruler_has_pointer = seeking(s) || (f.pointer && f.layout.ruler.contains(*f.pointer));
    if (p.lyric_editor.open()) {
        return;
    }
    f.ruler = foundation::sense_area("ruler", f.screen(f.layout.ruler));
    const foundation::PointerResponse& r = f.ruler;
    if (r.hovered || seeking(s)) {
        ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeEW);
    }
    const float x = in_points(f, r.pointer_pos).x;
    const std::uint32_t t = clicked_tick(seek_at(f, x));
    const bool ctrl = ImGui::GetIO().KeyCtrl;

    if (r.secondary_clicked) {
        const std::optional<std::uint32_t> anchor =
            probe_anchor(p.document.tempo_map, f.mapping(), x);
        // With no anchor in reach the 0 is only a filler, since found tells tempo_menu to use
        // clicked_tick instead.
        s.tempo_anchor_probe = TempoAnchorProbe{
            .found = anchor.has_value(), .anchor_tick = anchor.value_or(0), .clicked_tick = t};
        ImGui::OpenPopup(kMenu);
    }
    if (r.clicked && ctrl) {
        // The new point takes the BPM already in effect at t, so it adds an anchor without
        // choosing another tempo.
        p.document.set_tempo_point_preserving_wall(t, tempo_in_effect(p.document.tempo_map, t));
        f.outcome.changed = true;
        f.outcome.seek = t;
    } else if (r.clicked && !r.double_clicked) {
        f.outcome.seek = t;
    }
    if (r.drag_started && !ctrl) {
        s.drag = drag::Seek{};
        s.marquee_pending = false;
        f.outcome.seek = t;
    } else if (seeking(s) && r.dragged) {
        // A Ctrl-drag never stored a Seek, so it does not move the playhead here.
        f.outcome.seek = t;
    }
    // Asked again because a drag that began in this call was not yet known at the top.
    f.ruler_has_pointer = f.ruler_has_pointer || seeking(s);
    // Comes after the click handling, so a menu opened above is drawn in the same frame.
    show_tempo_menu(f);
}

}  // namespace velmora::piano_roll
