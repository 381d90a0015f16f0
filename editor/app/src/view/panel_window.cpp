/*
 * Wraps the ImGui window of a docked panel in a scope object. The constructor scales the layout's
 * rectangle, begins the window if it has room and draws the separator; the caller then adds the
 * content, and the destructor ends the window. content_height reads the current window's cursor,
 * so it must be called after the content and before the object goes away.
 */
#include "view/panel_window.hpp"

#include <algorithm>
#include <string>

#include "velmora/foundation/painter.hpp"
#include "velmora/foundation/toolkit.hpp"
#include "velmora/foundation/ui_probe.hpp"

namespace velmora::app::view {

namespace {

// The probe name "panel.{id}" without allocating when no probe is attached.
void probe_panel(const char* id) {
    if (foundation::toolkit().probe == nullptr) {
        return;
    }
    foundation::probe_window(std::string("panel.") + id);
}

}  // namespace

// At scale 1.5 the points (10, 20) to (110, 42) become (15, 30) to (165, 63).
foundation::Rect to_screen(const foundation::Rect& points, float scale) {
    return foundation::Rect{ImVec2(points.min.x * scale, points.min.y * scale),
                            ImVec2(points.max.x * scale, points.max.y * scale)};
}

PanelWindow::PanelWindow(const char* id, const foundation::Rect& points,
                         main_window::Margins margins, foundation::Rgba fill,
                         std::optional<main_window::PanelSide> side, ImGuiWindowFlags extra)
    : margins_(margins), scale_(foundation::toolkit().scale) {
    const foundation::Rect rect = to_screen(points, scale_);
    // Tested in scaled units: half a point of height is hidden at scale 1 and shown at scale 2.
    // The early return comes before any push, so nothing is left to pop.
    shown_ = rect.width() >= 1.0f && rect.height() >= 1.0f;
    if (!shown_) {
        return;
    }
    ImGui::SetNextWindowPos(rect.min);
    ImGui::SetNextWindowSize(ImVec2(rect.width(), rect.height()));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding,
                        ImVec2(margins.x * scale_, margins.y * scale_));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
    // A strip 22 points high is a whole panel: no minimum window size.
    ImGui::PushStyleVar(ImGuiStyleVar_WindowMinSize, ImVec2(1.0f, 1.0f));
    ImGui::PushStyleColor(ImGuiCol_WindowBg, foundation::to_imu32(fill));
    ImGui::Begin(id, nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                     ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoSavedSettings |
                     ImGuiWindowFlags_NoBringToFrontOnFocus | extra);
    // Begin has taken up the style by now; popping here keeps it from reaching the content and its
    // child windows. The count must match the four PushStyleVar calls above.
    ImGui::PopStyleColor();
    ImGui::PopStyleVar(4);
    probe_panel(id);
    if (side) {
        // The padding clips the content; the line lies on the panel's own edge.
        ImGui::PushClipRect(rect.min, rect.max, false);
        foundation::Painter(ImGui::GetWindowDrawList())
            .fill_rect(to_screen(main_window::separator_line(points, *side), scale_),
                       main_window::kSeparatorColour);
        ImGui::PopClipRect();
    }
}

PanelWindow::~PanelWindow() {
    // ImGui needs one End for each Begin, whatever Begin returned, so this follows shown_ alone.
    if (shown_) {
        ImGui::End();
    }
}

float PanelWindow::content_height() const {
    // The cursor stands one item spacing below the last item, which is taken off again. At scale 2
    // with a vertical margin of 4, a cursor advance of 46 and a spacing of 6 give 40 of content,
    // plus 16 of margins, so 56 / 2 = 28 points.
    const float used = ImGui::GetCursorPosY() - ImGui::GetCursorStartPos().y;
    const float content = used > 0.0f ? used - ImGui::GetStyle().ItemSpacing.y : 0.0f;
    return (content + 2.0f * margins_.y * scale_) / scale_;
}

}  // namespace velmora::app::view
