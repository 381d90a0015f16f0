#include "velmora/foundation/theme.hpp"

#include <imgui_internal.h>

#include "velmora/foundation/toolkit.hpp"

namespace velmora::foundation {

void apply_theme(const Theme& theme, ImGuiStyle& style, ImGuiIO& io) {
    ImGui::StyleColorsLight(&style);
    ImVec4* c = style.Colors;
    c[ImGuiCol_Text] = to_vec4(theme.text);
    c[ImGuiCol_TextDisabled] = to_vec4(theme.noninteractive.fg_stroke);
    c[ImGuiCol_WindowBg] = to_vec4(theme.window_fill);
    c[ImGuiCol_ChildBg] = to_vec4(theme.panel_fill);
    c[ImGuiCol_PopupBg] = to_vec4(theme.open.bg_fill);
    c[ImGuiCol_Border] = to_vec4(theme.window_stroke);
    c[ImGuiCol_FrameBg] = to_vec4(theme.inactive.bg_fill);
    c[ImGuiCol_FrameBgHovered] = to_vec4(theme.hovered.bg_fill);
    c[ImGuiCol_FrameBgActive] = to_vec4(theme.active.bg_fill);
    c[ImGuiCol_TextSelectedBg] = to_vec4(theme.selection_bg);
    // Read when the frame is rendered, after every view popped its colours.
    c[ImGuiCol_ModalWindowDimBg] = to_vec4(theme.modal_backdrop);
    // The button colours stay ImGui's light ones, as the design keeps the weak
    // (button) fills; the icon buttons paint the widget fills themselves.
    style.WindowPadding = ImVec2(theme.window_padding, theme.window_padding);
    style.WindowBorderSize = theme.stroke_width;
    io.MouseDragThreshold = theme.click_travel;
    // The design also releases decoded images once uploaded. ImGui keeps no
    // image data of its own: the editor uploads textures and frees its pixels
    // itself, so there is no such option to set.
}

Rgba text_colour(const Theme& theme, TextTone tone) {
    switch (tone) {
        case TextTone::Weak:
            return theme.muted;
        case TextTone::Strong:
            return theme.text;
        case TextTone::Warning:
            return theme.warning;
        case TextTone::Error:
            return theme.error;
    }
    return theme.text;
}

TextFieldColours::TextFieldColours(const Theme& theme) {
    ImGui::PushStyleColor(ImGuiCol_FrameBg, to_vec4(theme.extreme_bg));
    ToolkitContext& t = toolkit();
    previous_window_ = t.text_field_window;
    t.text_field_window = ImGui::GetCurrentWindowRead();
}

TextFieldColours::~TextFieldColours() {
    toolkit().text_field_window = previous_window_;
    ImGui::PopStyleColor();
}

}  // namespace velmora::foundation
