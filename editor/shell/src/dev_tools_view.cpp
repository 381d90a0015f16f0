#include <algorithm>
#include <cfloat>

#include <imgui.h>
#include <imgui_internal.h>

#include "dev_tools_memory.hpp"
#include "velmora/foundation/label.hpp"
#include "velmora/foundation/row_end.hpp"
#include "velmora/foundation/toolkit.hpp"
#include "velmora/foundation/ui_probe.hpp"
#include "velmora/foundation/window_room.hpp"
#include "velmora/shell/dev_tools.hpp"

namespace velmora::shell::dev_tools {

namespace {

constexpr float kPanelSize = 420.0f;
// The toolkit's inspection panel opens its window under this name.
constexpr const char* kInspectionTitle = "Dear ImGui Metrics/Debugger";
constexpr const char* kSettingsTitle = "ImGui settings###velmora_dev_settings";
constexpr float kQueueListMaxHeight = 120.0f;

float scale() {
    const float s = foundation::toolkit().scale;
    return s > 0.0f ? s : 1.0f;
}

void content(PanelFlags& panels, bool& render_log_open, const FrameMsStats& stats,
             const IoSnapshot& snapshot) {
    if (const std::optional<std::string> line = timing_line(stats)) {
        // Wrapped: the window may be as narrow as its first 280.
        foundation::wrapped_label(*line, foundation::kMonospaceTextStyle,
                                  foundation::toolkit().theme.text);
        foundation::probe_item("dev_tools.timing", *line);
        foundation::show_hover_text(
            "Wall time in milliseconds of building the interface in the per-frame update; "
            "GPU presentation and the wait for vertical sync are not included");
        ImGui::Separator();
    }
    ImGui::Checkbox("ImGui settings", &panels.settings);
    ImGui::Checkbox("Inspection", &panels.inspection);
    ImGui::Checkbox("Memory", &panels.memory);
    foundation::probe_item("dev_tools.memory");
    ImGui::Checkbox("Logs", &render_log_open);
    ImGui::Separator();

    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted("Queue");
    const std::string cache = cache_text(snapshot);
    foundation::place_at_row_end(ImGui::CalcTextSize(cache.c_str()).x);
    foundation::label(cache, foundation::kMonospaceTextStyle, foundation::toolkit().theme.text);
    foundation::probe_item("dev_tools.cache", cache);
    foundation::show_hover_text("Cache hits / misses");
    const std::string running = running_text(snapshot);
    ImGui::TextUnformatted(running.c_str());
    foundation::probe_item("dev_tools.running", running);
    if (const std::optional<std::string> pending = pending_line(snapshot)) {
        ImGui::TextUnformatted(pending->c_str());
        foundation::probe_item("dev_tools.pending", *pending);
    }
    if (!snapshot.queue.waiting.empty()) {
        const float rows = ImGui::GetTextLineHeightWithSpacing() *
                           static_cast<float>(snapshot.queue.waiting.size());
        ImGui::BeginChild("velmora_io_queue",
                          ImVec2(0.0f, std::min(rows, kQueueListMaxHeight * scale())));
        for (const std::string& row : waiting_rows(snapshot)) {
            ImGui::TextUnformatted(row.c_str());
        }
        ImGui::EndChild();
    }
}

}  // namespace

void show(PanelFlags& panels, bool& render_log_open, const FrameMsStats& stats,
          const IoSnapshot& snapshot, std::size_t memory_entries) {
    const float s = scale();
    // Inside the main window, up to 480 high and no taller than the room
    // below its place, past which it scrolls: no row is drawn off the main
    // window's bottom edge.
    foundation::keep_in_viewport(foundation::FloatingWindow{
        .name = kWindowTitle,
        .first_pos = ImVec2(kWindowX * s, kWindowY * s),
        .first_size = ImVec2(kWindowWidth * s, 0.0f),
        .max_size = ImVec2(FLT_MAX, kWindowMaxHeight * s),
        .height_below_pos = true,
    });
    // 280 wide at first, then as wide as the user makes it; always as high as
    // its content was in the last frame: the content changes (the timing line
    // comes with the second frame and wraps as the width allows). The toolkit
    // fits a new window itself.
    if (ImGuiWindow* window = ImGui::FindWindowByName(kWindowTitle); window != nullptr) {
        ImGui::SetNextWindowSize(
            ImVec2(window->Size.x, ImGui::CalcWindowNextAutoFitSize(window).y));
    }
    if (ImGui::Begin(kWindowTitle, nullptr, ImGuiWindowFlags_NoCollapse)) {
        foundation::probe_window("dev_tools.window");
        if (foundation::toolkit().probe != nullptr) {
            // The window's record carries the timing line as its text.
            if (const std::optional<std::string> line = timing_line(stats)) {
                foundation::ProbedItem item =
                    *foundation::toolkit().probe->find("dev_tools.window");
                item.text = *line;
                foundation::toolkit().probe->record("dev_tools.window", std::move(item));
            }
        }
        content(panels, render_log_open, stats, snapshot);
    }
    ImGui::End();

    const ImVec2 panel(kPanelSize * s, kPanelSize * s);
    if (panels.inspection) {
        foundation::keep_in_viewport(
            foundation::FloatingWindow{.name = kInspectionTitle, .first_size = panel});
        ImGui::ShowMetricsWindow(&panels.inspection);
    }
    if (panels.settings) {
        foundation::keep_in_viewport(
            foundation::FloatingWindow{.name = kSettingsTitle, .first_size = panel});
        if (ImGui::Begin(kSettingsTitle, &panels.settings)) {
            ImGui::ShowStyleEditor();
        }
        ImGui::End();
    }
    if (panels.memory) {
        show_memory_window(panels.memory, memory_entries);
    }
}

}  // namespace velmora::shell::dev_tools
