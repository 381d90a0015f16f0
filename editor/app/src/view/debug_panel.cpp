// The "Debug" window's body: the editor state as a read-only grid, the
// focused timing node, the overlay legend and the render progress's
// developer controls.

#include <imgui.h>

#include "velmora/app/velmora_app.hpp"
#include "velmora/foundation/label.hpp"
#include "velmora/foundation/toolkit.hpp"
#include "velmora/shell/dev_tools.hpp"

namespace velmora::app {

namespace mw = main_window;

void VelmoraApp::show_debug_panel(const mw::DebugInputs& inputs) {
    const foundation::Rgba text = foundation::toolkit().theme.text;
    foundation::small_weak_label(mw::kDebugHint);
    ImGui::Separator();
    if (ImGui::BeginTable("dbg_grid", 2, ImGuiTableFlags_RowBg)) {
        for (const mw::DebugRow& row : mw::debug_rows(inputs)) {
            ImGui::TableNextRow();
            ImGui::TableNextColumn();
            ImGui::TextUnformatted(row.label.data(), row.label.data() + row.label.size());
            ImGui::TableNextColumn();
            // Wrapped within its column: the window does not grow.
            foundation::wrapped_label(row.value, foundation::kMonospaceTextStyle, text);
        }
        ImGui::EndTable();
    }
    if (const std::optional<mw::FocusedNodeLines> node = mw::focused_node_lines(inputs)) {
        ImGui::Separator();
        foundation::strong_label("Focused node");
        for (const std::string& line : node->note) {
            foundation::label(line, foundation::kMonospaceTextStyle, text);
        }
        if (node->phone) {
            foundation::label(*node->phone, foundation::kMonospaceTextStyle, text);
        }
    }
    ImGui::Separator();
    foundation::small_strong_label("Legend");
    foundation::small_weak_label(mw::kDebugLegend);
    shell::show_debug_progress_controls(render_progress, frame.memory);
}

}  // namespace velmora::app
