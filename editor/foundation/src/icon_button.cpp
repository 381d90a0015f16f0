/*
 * Draws icon buttons and reports how the pointer used them. Both public functions follow the same
 * path: sense places an invisible ImGui button and picks the visuals for its state, paint draws
 * over its rectangle, and the response goes back to the caller. Painting only adds to the draw
 * list, so the button is still ImGui's last item when the hover text is handled.
 */
#include "velmora/foundation/icon_button.hpp"

#include <imgui.h>

#include "velmora/foundation/painter.hpp"
#include "velmora/foundation/theme.hpp"
#include "velmora/foundation/toolkit.hpp"
#include "velmora/foundation/ui_probe.hpp"

namespace velmora::foundation {

namespace {

struct Sensed {
    Response response;
    const WidgetVisuals* visuals = nullptr;
};

// Lays out a button of `width` × `height` points and reads its interaction.
// ImGui's buttons click on any release over them however far the pointer
// travelled; ours also need the travel within the theme's click distance.
Sensed sense(const ToolkitContext& t, PhIcon icon, std::string_view hover_text, float width,
             float height) {
    // The ID comes from the icon and the hover text, so two buttons in one ID scope must differ in
    // at least one of them.
    ImGui::PushID(static_cast<int>(icon.code_point()));
    ImGui::PushID(hover_text.data(), hover_text.data() + hover_text.size());
    const bool released = ImGui::InvisibleButton(
        "##icon_button", ImVec2(width * t.scale, height * t.scale),
        ImGuiButtonFlags_MouseButtonLeft | ImGuiButtonFlags_MouseButtonRight);
    ImGui::PopID();
    ImGui::PopID();

    Sensed s;
    s.response.rect = Rect{ImGui::GetItemRectMin(), ImGui::GetItemRectMax()};
    s.response.hovered = ImGui::IsItemHovered();
    // The button answers for either mouse button, so MouseReleased tells which one ended the
    // press. ImGui keeps the largest squared distance from the press: a travel of 6 points at
    // scale 2 gives a limit of 144, and moving back does not undo a longer drag.
    if (released) {
        const ImGuiIO& io = ImGui::GetIO();
        const float travel = t.theme.click_travel * t.scale;
        const float limit = travel * travel;
        s.response.clicked =
            io.MouseReleased[ImGuiMouseButton_Left] && io.MouseDragMaxDistanceSqr[0] <= limit;
        s.response.secondary_clicked =
            io.MouseReleased[ImGuiMouseButton_Right] && io.MouseDragMaxDistanceSqr[1] <= limit;
    }
    // Held wins over hovered. The pointer refers into the theme, and paint needs it set.
    s.visuals = ImGui::IsItemActive() ? &t.theme.active
                : s.response.hovered  ? &t.theme.hovered
                                      : &t.theme.inactive;
    return s;
}

void paint(ToolkitContext& t, const Sensed& s, PhIcon icon, Rgba fill, Rgba icon_colour) {
    Painter painter(ImGui::GetWindowDrawList(), t);
    const Rect& rect = s.response.rect;
    painter.fill_rect(rect, fill, s.visuals->rounding);
    painter.stroke_rect(rect, s.visuals->bg_stroke, t.theme.stroke_width, StrokeSide::Inside,
                        s.visuals->rounding);
    painter.text(rect.centre(), TextAnchor::Centre, icon.icon_size(kIconButtonIconSize),
                 icon_colour);
}

}  // namespace

// The given colours stay the same in every state; only the border and the rounding follow the
// interaction.
Response icon_btn_filled(PhIcon icon, Rgba fill, Rgba icon_colour, float width,
                         std::string_view hover_text) {
    ToolkitContext& t = toolkit();
    const Sensed s = sense(t, icon, hover_text, width, kIconButtonHeight);
    paint(t, s, icon, fill, icon_colour);
    show_hover_text(hover_text);
    return s.response;
}

Response icon_btn_selected(PhIcon icon, bool selected, std::string_view hover_text) {
    ToolkitContext& t = toolkit();
    const Sensed s = sense(t, icon, hover_text, kSelectableIconButtonWidth, kIconButtonHeight);
    // Selection replaces the fill and icon colours of the state, so a selected button shows
    // hovering only through its border and rounding.
    paint(t, s, icon, selected ? t.theme.selection_bg : s.visuals->bg_fill,
          selected ? t.theme.selection_stroke : s.visuals->fg_stroke);
    show_hover_text(hover_text);
    return s.response;
}

}  // namespace velmora::foundation
