// The inspector panel's host: the splitter that sizes it, its before-snapshot
// and undo step, the Pitch FX preset jobs, the phoneme-override notice and the
// warnings under it (the plan's, and the last import's and exports').

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <imgui.h>

#include "velmora/app/velmora_app.hpp"
#include "velmora/f0fxp/preset.hpp"
#include "velmora/foundation/active_control.hpp"
#include "velmora/foundation/label.hpp"
#include "velmora/foundation/toolkit.hpp"
#include "velmora/foundation/ui_probe.hpp"
#include "velmora/inspector/inspector_context.hpp"
#include "velmora/inspector/inspector_sections.hpp"
#include "velmora/inspector/inspector_view.hpp"
#include "velmora/main_window/inspector_refresh.hpp"
#include "velmora/main_window/main_window_layout.hpp"
#include "velmora/main_window/preset_name.hpp"
#include "velmora/paths/app_paths.hpp"
#include "velmora/workers/task_coordinator.hpp"
#include "view/panel_window.hpp"

namespace velmora::app {

namespace mw = main_window;

namespace {

constexpr float kSplitterWidth = 6.0f;  // points

// The splitter on the inspector's left edge: a drag moves the width kept
// under "inspector" within 96 … the window's width.
void inspector_splitter(foundation::UiMemory& memory, const foundation::Rect& inspector,
                        float room) {
    // The layout is in points and the mouse in pixels; the scale converts between them.
    const float scale = foundation::toolkit().scale;
    const foundation::Rect grip = view::to_screen(
        foundation::Rect{inspector.min, ImVec2(inspector.min.x + kSplitterWidth, inspector.max.y)},
        scale);
    // ImGui asserts on an invisible button of zero size, so a grip under one pixel either way is
    // left out.
    if (grip.width() < 1.0f || grip.height() < 1.0f) {
        return;
    }
    // Saved here and put back at the end, so the splitter takes no room from the content laid out
    // after it.
    const ImVec2 cursor = ImGui::GetCursorScreenPos();
    // Not intersected with the current clip rectangle, so the grip can be drawn on and hovered
    // where the window's own clipping would cut it off.
    ImGui::PushClipRect(grip.min, grip.max, false);
    ImGui::SetCursorScreenPos(grip.min);
    ImGui::InvisibleButton("##inspector_splitter", ImVec2(grip.width(), grip.height()));
    foundation::probe_item("inspector.splitter");
    // The width at the press is kept for the whole drag. The drag delta is measured from the
    // press, so adding it to the current width would count the earlier movement again each frame.
    if (ImGui::IsItemActivated()) {
        memory.set(FrameFields::kInspectorDragStart, inspector.width());
    }
    if (ImGui::IsItemActive()) {
        // A threshold of 0 makes the drag follow from the first pixel. At scale 2, a press at
        // width 300 moved 40 pixels left passes on 300 and -20.
        const float dx = ImGui::GetMouseDragDelta(ImGuiMouseButton_Left, 0.0f).x / scale;
        memory.set(
            FrameFields::kInspectorWidth,
            mw::dragged_inspector_width(
                memory.get_or(FrameFields::kInspectorDragStart, inspector.width()), dx, room));
    }
    // The active test keeps the resize cursor while a drag runs ahead of the grip.
    if (ImGui::IsItemHovered() || ImGui::IsItemActive()) {
        ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeEW);
    }
    ImGui::PopClipRect();
    ImGui::SetCursorScreenPos(cursor);
}

// None gives an empty optional, and panel_inspector then submits nothing.
std::optional<VelmoraApp::PresetCommand> preset_command(inspector::F0FxPresetAction action) {
    switch (action) {
        case inspector::F0FxPresetAction::Load:
            return VelmoraApp::PresetCommand::Load;
        case inspector::F0FxPresetAction::SaveAs:
            return VelmoraApp::PresetCommand::SaveAs;
        case inspector::F0FxPresetAction::SetAsDefault:
            return VelmoraApp::PresetCommand::SetAsDefault;
        case inspector::F0FxPresetAction::None:
            break;
    }
    return std::nullopt;
}

}  // namespace

void VelmoraApp::panel_inspector() {
    trace_panel("inspector");
    const view::PanelWindow panel(mw::kInspectorId.data(), frame.layout.inspector,
                                  mw::kPanelMargins, foundation::toolkit().theme.panel_fill,
                                  mw::PanelSide::Right);
    if (!panel.shown()) {
        return;
    }
    const float scale = foundation::toolkit().scale;
    // Placed before the scroll child, so the splitter stays put while the content scrolls. The
    // room is the display's width in points: 1920 pixels at scale 2 give 960.
    inspector_splitter(frame.memory, frame.layout.inspector,
                       ImGui::GetIO().DisplaySize.x / (scale > 0.0f ? scale : 1.0f));
    if (ImGui::BeginChild("inspector_scroll", ImVec2(0.0f, 0.0f))) {
        // Must be taken before make_document_unique hands the sections a document to edit:
        // apply_inspector_change compares against this state and records it for undo.
        const workers::DocumentSnapshot before = document;
        inspector::InspectorContext ctx{
            .document = make_document_unique(),
            .selection = selection,
            .state = panels.inspector,
            .plan_scope = frame.plan_scope,
            .rows = plugin_attributes,
            .hook_timings = render_progress.hook_timings,
            .timed_phones = previews.phone_rows,
            .phone_split_toggle = show_phone_splits,
            .mode = editor_mode,
        };
        // The sections get a screen rectangle: a cursor at (900, 100) with 300 by 500 left gives
        // one that ends at (1200, 600).
        const ImVec2 at = ImGui::GetCursorScreenPos();
        const float width = ImGui::GetContentRegionAvail().x;
        const inspector::InspectorOutcome outcome = inspector::show_inspector(
            foundation::Rect{at, ImVec2(at.x + width, at.y + ImGui::GetContentRegionAvail().y)},
            ctx, inspector::standard_sections());
        // A preset command and a change are handled independently, so one frame may carry both.
        if (const std::optional<PresetCommand> command = preset_command(outcome.preset)) {
            submit_preset_command(*command);
        }
        if (outcome.changed) {
            apply_inspector_change(before);
        }
        // Called whether or not a change was reported; it does nothing unless a count is waiting.
        log_retarget_notice();
        // These are views of text held elsewhere, so the warnings must not be altered before the
        // lists below are drawn.
        const std::vector<std::string_view> exchanged = exchange_warnings.rows();
        if (frame.show_warnings && (!previews.plan_messages.empty() || !exchanged.empty())) {
            ImGui::Separator();
            foundation::strong_label("Warnings");
            // The messages come from language modules and from the files
            // imported: labels draw them as text, never as a format.
            std::size_t row = 0;
            // One counter runs through both lists, so the probe names stay distinct: two plan
            // messages and one exchange warning become inspector.warning.0, .1 and .2.
            const auto list = [&row](std::string_view message) {
                foundation::warning_label(message);
                foundation::probe_item("inspector.warning." + std::to_string(row++), message);
            };
            for (const std::string& message : previews.plan_messages) {
                list(message);
            }
            for (const std::string_view message : exchanged) {
                list(message);
            }
        }
    }
    // ImGui wants EndChild even when BeginChild returned false, hence its place outside the if.
    ImGui::EndChild();
}

// Turns the command into one I/O job and queues it. The preset is built here from the document as
// it stands, so the job carries its own preset rather than reading the document later.
void VelmoraApp::submit_preset_command(PresetCommand command) {
    const f0fxp::F0FxCatalog catalog = f0fx_catalog(plugin_attributes);
    std::optional<workers::IoJob> job;
    switch (command) {
        case PresetCommand::Load:
            job = workers::IoJob{workers::LoadF0FxPreset{catalog}};
            break;
        case PresetCommand::SaveAs:
        case PresetCommand::SetAsDefault: {
            // With no active cast, an empty preset is saved or made the default instead of the
            // command being refused.
            const score::VocalCast* cast = mw::active_cast(*document);
            f0fxp::F0FxPreset preset = cast != nullptr
                                           ? f0fxp::F0FxPreset::from_cast(*cast, catalog)
                                           : f0fxp::F0FxPreset{};
            if (command == PresetCommand::SaveAs) {
                job = workers::IoJob{workers::SaveF0FxPreset{
                    std::move(preset), mw::proposed_preset_name(document->name)}};
            } else {
                // Always the data folder's, freshly discovered; never from the document.
                job = workers::IoJob{workers::SetDefaultF0FxPreset{
                    std::move(preset), paths::AppPaths::discover().default_f0fxp_path()}};
            }
            break;
        }
    }
    // The dereference relies on every case above having set a job; a new command must set one too.
    // Only a refused submission writes the status here.
    auto submitted = queue_job(std::move(*job), repaint_handle());
    if (!submitted) {
        status = workers::submit_error_text(submitted.error());
    }
}

// Chooses how much to refresh, records the undo step, then marks what is stale.
void VelmoraApp::apply_inspector_change(workers::DocumentSnapshot before) {
    // Both pointers are needed before the snapshot is moved into the undo record below, as this
    // one points into it. If either side has no active cast there is nothing to compare, and the
    // refresh falls back to Notes.
    const score::VocalCast* was = mw::active_cast(*before);
    const score::VocalCast* now = mw::active_cast(*document);
    const mw::InspectorRefresh refresh = was != nullptr && now != nullptr
                                             ? mw::inspector_refresh(*was, *now, editor_mode)
                                             : mw::InspectorRefresh::Notes;
    // One step per gesture: a drag of a parameter is one, not one a frame.
    // A change reported that left every value as it was is none.
    if (!control_steps.record(undo, foundation::gesture_control(), std::move(before), *document)) {
        // The unsaved mark and the stale flags then stay as they were.
        return;
    }
    edit.unsaved = true;
    edit.sound_stale = true;
    switch (refresh) {
        // Both flags also make frame_end_repaint ask for another frame, so the refresh doesn't
        // wait for input.
        case mw::InspectorRefresh::Notes:
            edit.plan_preview_stale = true;
            edit.phone_rows_stale = true;
            return;
        case mw::InspectorRefresh::PitchFx:
            schedule_pitch_fx_refresh();
            return;
        case mw::InspectorRefresh::PlanCurve:
            // Without a pitch picture there is nothing to refresh, and the assignment then clears
            // the flag.
            previews.pitch_vis_stale = previews.f0_vis.has_value();
            return;
    }
}

// Takes the count and empties it in one step, so a retarget is logged once and not on every frame
// the panel is drawn.
void VelmoraApp::log_retarget_notice() {
    const std::optional<std::size_t> count =
        std::exchange(panels.inspector.retargeted_offset_notes, std::nullopt);
    if (!count) {
        return;
    }
    render_progress.push_target(
        settings::RenderLogLevel::Warn, std::nullopt,
        fmt::format("phoneme override changed {} note(s) with timing boundaries; the next preview "
                    "may reassociate or drop those offsets",
                    *count),
        services_.platform.clock.steady_now());
}

}  // namespace velmora::app
