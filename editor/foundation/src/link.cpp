/*
 * Draws a text link and reports hovering and clicks. The label is measured first, an invisible
 * button of that size takes the pointer, and the text is painted at the button's corner.
 */
#include "velmora/foundation/link.hpp"

#include <imgui.h>

#include "velmora/foundation/font_set.hpp"
#include "velmora/foundation/painter.hpp"
#include "velmora/foundation/toolkit.hpp"

namespace velmora::foundation {

Response link(std::string_view label) {
    ToolkitContext& t = toolkit();
    Painter painter(ImGui::GetWindowDrawList(), t);
    const TextStyle style{FontFamily::Proportional, kBodyTextSize};
    const ImVec2 size = painter.measure(label, style);

    ImGui::PushID(label.data(), label.data() + label.size());
    // InvisibleButton asserts on a zero size, so an empty label submits no button and cannot be
    // clicked.
    const bool released = size.x > 0.0f && size.y > 0.0f && ImGui::InvisibleButton("##link", size);
    ImGui::PopID();

    Response r;
    r.rect = Rect{ImGui::GetItemRectMin(), ImGui::GetItemRectMax()};
    r.hovered = ImGui::IsItemHovered();
    if (released) {
        const ImGuiIO& io = ImGui::GetIO();
        const float travel = t.theme.click_travel * t.scale;
        // Compares squares: 6 points at scale 2 allow 144 squared pixels.
        r.clicked = io.MouseDragMaxDistanceSqr[ImGuiMouseButton_Left] <= travel * travel;
    }
    painter.text(r.rect.min, TextAnchor::LeftTop, label, style, t.theme.hyperlink);
    if (r.hovered) {
        ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
        // The underline sits one point above the bottom edge, inside the link's rectangle.
        const float y = r.rect.max.y - (1.0f * t.scale);
        painter.line(ImVec2(r.rect.min.x, y), ImVec2(r.rect.max.x, y), t.theme.hyperlink,
                     t.theme.stroke_width);
    }
    return r;
}

}  // namespace velmora::foundation
