/*
 * Draws the plugins window: a toolbar, a status line, a scrolling list of plugins and the load
 * diagnostics beneath it. The registry, status and update notes live in PluginsUiState, which the
 * buttons change through the plugins_dialog functions. Requests for the caller, such as a reload,
 * travel in the PluginsFrame that show_plugins_window returns. Opening the window for the first
 * time loads the registry. An update can replace that registry in the middle of a frame, so rows
 * are reached by index and a row works from copies.
 */
#include <algorithm>
#include <string>

#include <imgui.h>

#include "velmora/foundation/label.hpp"
#include "velmora/foundation/toolkit.hpp"
#include "velmora/foundation/ui_probe.hpp"
#include "velmora/shell/dialog_window.hpp"
#include "velmora/shell/plugins.hpp"
#include "view_text.hpp"

namespace velmora::shell {

namespace {

using app_state::PluginsUiState;
using plugins::store::PluginRecord;
using plugins_dialog::check_all;
using plugins_dialog::folder_text;
using plugins_dialog::hook_time;
using plugins_dialog::HookTimeLabel;
using plugins_dialog::kReloadingStatus;
using plugins_dialog::note_hover_text;
using plugins_dialog::offers_updates;
using plugins_dialog::open_folder;
using plugins_dialog::PluginsFrame;
using plugins_dialog::row_details;
using plugins_dialog::row_title;
using plugins_dialog::run_check;
using plugins_dialog::run_update;
using plugins_dialog::toggle;

constexpr std::string_view kEnabledTooltip = "Make this plugin available to projects and voices.";
// The smallest height of the rows' area, in points.
constexpr float kMinRowsHeight = 60.0f;

// Matches the width ImGui gives a button with this label, text plus padding on both sides, so that
// the buttons of a row can be placed from the right before they are drawn.
float button_width(std::string_view label) {
    const ImGuiStyle& style = ImGui::GetStyle();
    return ImGui::CalcTextSize(label.data(), label.data() + label.size()).x +
           (style.FramePadding.x * 2.0f);
}

// Reload only sets the status and raises a flag in the frame; the registry is not read again here.
// The status line is drawn after the toolbar, so the new text shows in the same frame.
void toolbar(PluginsUiState& state, PluginsFrame& frame, const PluginsWindowInputs& inputs) {
    if (ImGui::Button("Reload")) {
        state.status = std::string(kReloadingStatus);
        frame.reload_requested = true;
    }
    foundation::probe_dialog_button("plugins.reload");
    ImGui::SameLine();
    if (ImGui::Button("Check updates")) {
        check_all(state, inputs.service);
    }
    foundation::probe_dialog_button("plugins.check_updates");
    ImGui::SameLine();
    if (ImGui::Button("Open folder")) {
        open_folder(inputs.paths, inputs.launcher);
    }
    foundation::probe_dialog_button("plugins.open_folder");
    ImGui::SameLine();
    foundation::label(folder_text(inputs.paths), foundation::kSmallTextStyle, kPluginsMuted);
    foundation::probe_item("plugins.folder");
}

// The height the diagnostics take below the rows.
float diagnostics_height(const PluginsUiState& state) {
    if (state.registry.diagnostics.empty()) {
        return 0.0f;
    }
    const ImGuiStyle& style = ImGui::GetStyle();
    const float line = ImGui::GetTextLineHeightWithSpacing();
    // Must agree with what diagnostics draws: the separator's spacing, a heading line and one line
    // for each message. With a spacing of 4, a line of 17 and three messages, that is 8 + 17 + 51
    // = 76. Too small a result pushes the last messages past the window's bottom edge.
    return (style.ItemSpacing.y * 2.0f) + line +
           (line * static_cast<float>(state.registry.diagnostics.size()));
}

void diagnostics(const PluginsUiState& state) {
    if (state.registry.diagnostics.empty()) {
        return;
    }
    ImGui::Separator();
    foundation::label("Plugin load diagnostics", kBoldTextStyle, kDiagnosticsHeadingColour);
    foundation::probe_item("plugins.diagnostics");
    ImGui::PushID("diagnostics");
    for (const diagnostics::ParsedLogLine& line : state.registry.diagnostics) {
        foundation::label(line.message, foundation::kSmallTextStyle, kPluginsMuted);
    }
    ImGui::PopID();
}

}  // namespace

// Lays out a checkbox on the left, a group with title, details and note in the middle, and the
// update buttons against the right edge. The record is read only at the top, before any control
// can act on the state.
void draw_row(PluginsUiState& state, std::size_t index, PluginsFrame& frame,
              const PluginsWindowInputs& inputs) {
    // The index may have outlived the registry it was taken from, so one past the end draws
    // nothing.
    if (index >= state.registry.records.size()) {
        return;
    }
    // Copies: "Update" may replace the registry, and with it the record.
    const PluginRecord& record = state.registry.records[index];
    const std::string id = record.manifest.id;
    const std::string describe_id = record.describe.id;
    const bool was_enabled = record.enabled;
    const bool updates = offers_updates(record);
    const std::string title = row_title(record);
    const std::string details = row_details(record);
    const std::optional<HookTimeLabel> time = hook_time(record, was_enabled, inputs.hook_timings);
    const std::string prefix = "plugins.row." + id + ".";

    // The plugin's id, rather than its index, names the widgets, so that ImGui's state stays with
    // a plugin when its position in the registry changes. Two records with one id would share it.
    ImGui::PushID(id.data(), id.data() + id.size());
    const ImGuiStyle& style = ImGui::GetStyle();
    // The right edge is taken before anything is drawn, while the cursor is still at the start of
    // the row.
    const float row_right = ImGui::GetCursorScreenPos().x + ImGui::GetContentRegionAvail().x;
    // The second spacing is the gap between the hook time and Check. With a spacing of 8, Update
    // 60 wide and Check 50, the buttons take 60 + 8 + 50 + 8 = 126.
    const float buttons = updates ? button_width("Update") + style.ItemSpacing.x +
                                        button_width("Check") + style.ItemSpacing.x
                                  : 0.0f;

    // ImGui flips this local copy, and toggle is what acts on the state. The title below still
    // uses was_enabled, so its style changes in the next frame.
    bool enabled = was_enabled;
    if (ImGui::Checkbox("##enabled", &enabled)) {
        toggle(state, index, enabled, inputs.paths, frame);
    }
    foundation::probe_item(prefix + "enabled");
    foundation::show_hover_text(kEnabledTooltip);
    ImGui::SameLine();

    ImGui::BeginGroup();
    if (was_enabled) {
        foundation::label(title, kBoldTextStyle, foundation::toolkit().theme.text);
    } else {
        foundation::label(title, foundation::kBodyTextStyle, kPluginsMuted);
    }
    foundation::probe_item(prefix + "title");
    if (time) {
        const ImVec2 size = view::measure(time->text, foundation::kMonospaceTextStyle);
        // The time is set against the buttons, but never further left than one spacing after the
        // title, so a long title pushes it right instead of being overdrawn. With row_right at
        // 600, 126 for the buttons and a text 70 wide, it starts at 404 if the title leaves room.
        const float x =
            std::max(ImGui::GetItemRectMax().x + style.ItemSpacing.x, row_right - buttons - size.x);
        ImGui::SameLine();
        ImGui::SetCursorScreenPos(ImVec2(x, ImGui::GetItemRectMin().y));
        foundation::label(time->text, foundation::kMonospaceTextStyle, kPluginsMuted);
        foundation::probe_item(prefix + "time");
        foundation::show_hover_text(time->tooltip);
    }
    foundation::label(details, foundation::kSmallTextStyle, kPluginsMuted);
    foundation::probe_item(prefix + "details");
    if (const auto note = state.update_notes.find(describe_id);
        note != state.update_notes.end() && !note->second.empty()) {
        // An empty note counts as none, so the row leaves no blank line for it.
        const std::string text = note->second;
        foundation::label(text, foundation::kSmallTextStyle, foundation::toolkit().theme.text);
        foundation::probe_item(prefix + "note", text);
        if (const std::optional<std::string> hover = note_hover_text(state, describe_id)) {
            foundation::show_hover_text(*hover);
        }
    }
    // Ending the group makes the whole block the last item, so that the Check button below lines
    // up with the top of the title rather than with the last line of text.
    ImGui::EndGroup();

    if (updates) {
        // Update follows Check by one spacing and ends at the row's right edge: with the widths
        // above and row_right at 600, Check starts at 482 and Update runs from 540 to 600.
        const float check_x =
            row_right - button_width("Update") - style.ItemSpacing.x - button_width("Check");
        ImGui::SameLine();
        ImGui::SetCursorScreenPos(ImVec2(check_x, ImGui::GetItemRectMin().y));
        if (ImGui::Button("Check")) {
            (void)run_check(state, describe_id, inputs.service);
        }
        foundation::probe_item(prefix + "check");
        ImGui::SameLine();
        if (ImGui::Button("Update")) {
            // This may replace the registry, so nothing after it may use the record; the ID to pop
            // and the probe name do not depend on it.
            run_update(state, describe_id, inputs.paths, inputs.service, frame);
        }
        foundation::probe_item(prefix + "update");
    }
    ImGui::PopID();
}

void show_plugins_dialog(PluginsUiState& state, PluginsFrame& frame,
                         const PluginsWindowInputs& inputs) {
    toolbar(state, frame, inputs);
    if (!state.status.empty()) {
        foundation::label(state.status, foundation::kBodyTextStyle, kPluginsMuted);
        foundation::probe_item("plugins.status", state.status);
    }
    ImGui::Separator();

    const float scale = foundation::toolkit().scale;
    // The rows get what the diagnostics leave, but at least kMinRowsHeight in scaled pixels. With
    // 400 left and 76 for diagnostics they get 324; with 100 left the minimum of 60 applies at a
    // scale of 1, and the content then runs past the window's bottom.
    const float height = std::max(kMinRowsHeight * scale,
                                  ImGui::GetContentRegionAvail().y - diagnostics_height(state));
    if (ImGui::BeginChild("rows", ImVec2(0.0f, height))) {
        if (state.registry.records.empty()) {
            ImGui::TextUnformatted("No plugins found.");
            foundation::probe_item("plugins.empty");
        }
        // By index, against the current registry: an installed update
        // replaces it, and the later rows come from the new one.
        for (std::size_t i = 0; i < state.registry.records.size(); ++i) {
            draw_row(state, i, frame, inputs);
            ImGui::Separator();
        }
    }
    ImGui::EndChild();
    diagnostics(state);
}

PluginsFrame show_plugins_window(bool& open, PluginsUiState& state,
                                 const PluginsWindowInputs& inputs) {
    PluginsFrame frame;
    // A closed window returns an empty frame and loads nothing.
    if (!open) {
        return frame;
    }
    // The registry is loaded once, before the window begins, so even the first frame has rows to
    // draw. Closing the window leaves loaded set, and opening it again shows the registry already
    // held.
    if (!state.loaded) {
        state.registry = inputs.service.load_registry(inputs.paths);
        state.loaded = true;
        state.status = app_state::loader_status(state.registry.diagnostics.size());
    }
    bool shown_open = true;
    if (begin_dialog_window(main_window::dialog_window(main_window::DialogWindow::Plugins),
                            shown_open, false)) {
        foundation::probe_window("plugins.window");
        show_plugins_dialog(state, frame, inputs);
    }
    // End is called even when the window is collapsed and begin_dialog_window returns false, as
    // ImGui requires.
    ImGui::End();
    open = shown_open;
    return frame;
}

}  // namespace velmora::shell
