/*
 * Draws the panel from top to bottom inside one ImGui group and gathers the result into a single
 * outcome. The selection is classified first and a lyric left pending for another note is
 * committed; the note or multi-selection rows follow, then the plugin sections for the mode.
 * Sections edit the document through the context and report only whether they changed it.
 */
#include "velmora/inspector/inspector_view.hpp"

#include <imgui.h>

#include "panel_rows.hpp"
#include "velmora/foundation/label.hpp"
#include "velmora/foundation/toolkit.hpp"
#include "velmora/foundation/ui_probe.hpp"
#include "velmora/inspector/panel_content.hpp"

namespace velmora::inspector {

namespace {

// The panel's title size, in points.
constexpr float kTitleSize = 15.0f;

void record_area(const foundation::Rect& area) {
    foundation::ToolkitContext& t = foundation::toolkit();
    if (t.probe != nullptr) {
        t.probe->record("inspector.panel",
                        foundation::ProbedItem{area, std::nullopt, std::nullopt});
    }
}

}  // namespace

// Scales points to pixels, so 4 points at scale 1.5 give 6; the toolkit's item spacing comes on
// top.
void add_space(float points) {
    ImGui::Dummy(ImVec2(0.0f, points * foundation::toolkit().scale));
}

float width_left(const PanelFrame& frame) {
    return frame.area.max.x - ImGui::GetCursorScreenPos().x;
}

InspectorOutcome show_inspector(const foundation::Rect& area, InspectorContext& ctx,
                                const InspectorSections& sections) {
    record_area(area);
    ImGui::SetCursorScreenPos(area.min);
    // The group makes the area's left edge the start of every new row, instead of the window's own
    // indent.
    ImGui::BeginGroup();
    // The sections take the panel's width as their item width.
    ImGui::PushItemWidth(area.width());
    // The id is hashed here, outside any section's id scope, so every user of the frame shares one
    // value.
    const PanelFrame frame{area, ImGui::GetID("inspector_lyric_focus")};

    foundation::label("Inspector",
                      foundation::TextStyle{foundation::FontFamily::Proportional, kTitleSize},
                      foundation::TextTone::Strong);
    foundation::small_weak_label(voice_line(ctx.document, ctx.mode));
    add_space(4.0f);

    InspectorOutcome out;
    const SelectionSection section = selection_section(ctx.document, ctx.selection);
    // Before anything reloads the lyric buffer for another note.
    out.changed |= commit_stale_lyric(ctx, lyric_field_note(section, ctx.mode, ctx.state), frame);

    if (section.kind == SelectionKind::Many) {
        out.changed |= show_multi_select(ctx, section.count);
    } else if (section.kind == SelectionKind::One) {
        // A copy, because the sections write to the live note while still comparing against the
        // values shown.
        const score::Note note = *section.note;  // the values shown this frame
        out.changed |= show_note_section(ctx, sections, note, frame);
    }

    if (ctx.mode == foundation::EditorMode::Pitch) {
        if (sections.profile_row) {
            out.preset = sections.profile_row();
        }
        if (sections.layer_stack) {
            out.changed |= sections.layer_stack(ctx);
        }
        // Post-pitch rows are skipped here since the layer stack draws them.
        if (sections.groups) {
            out.changed |= sections.groups(ctx.document, ctx.rows, foundation::EditorMode::Pitch,
                                           &ctx.phone_split_toggle, true);
        }
    } else if (sections.groups) {
        out.changed |=
            sections.groups(ctx.document, ctx.rows, ctx.mode, &ctx.phone_split_toggle, false);
    }

    // A selected id without a note draws no note section, yet still suppresses this text.
    if (shows_no_selection(ctx.document, ctx.selection, ctx.rows)) {
        foundation::small_weak_label("No selection");
        foundation::probe_item("inspector.no_selection");
    }
    ImGui::PopItemWidth();
    ImGui::EndGroup();
    return out;
}

}  // namespace velmora::inspector
