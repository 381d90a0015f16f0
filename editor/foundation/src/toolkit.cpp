/*
 * Ties an ImGui context to the toolkit's own state and lends out its style for a scope. Setup
 * stores a pointer to the state in the context and a copy of the scaled style in the state; the
 * scoped classes then push values from that copy over whatever is in force. Setup must therefore
 * run first, and the state must outlive its use through the context.
 */
#include "velmora/foundation/toolkit.hpp"

#include <iterator>

#include "velmora/diagnostics/panic.hpp"

namespace velmora::foundation {

void set_up_context(ToolkitContext& toolkit) {
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    io.ConfigFlags &= ~(ImGuiConfigFlags_NavEnableKeyboard | ImGuiConfigFlags_NavEnableGamepad);
    io.UserData = &toolkit;
    // From ImGui's default sizes each time, so setting up again (a new theme)
    // does not scale twice.
    ImGuiStyle& style = ImGui::GetStyle();
    style = ImGuiStyle();
    apply_theme(toolkit.theme, style, io);
    style.ScaleAllSizes(toolkit.scale);
    // ScaleAllSizes changes the style alone, so this io value is scaled by hand.
    io.MouseDragThreshold *= toolkit.scale;
    toolkit.style = style;
}

namespace {

constexpr ImGuiCol kRowColours[] = {ImGuiCol_Header, ImGuiCol_HeaderHovered, ImGuiCol_HeaderActive,
                                    ImGuiCol_Button};

}  // namespace

ToolkitStyle::ToolkitStyle() {
    const ImGuiStyle& own = toolkit().style;
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, own.ItemSpacing);
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, own.FramePadding);
    for (const ImGuiCol c : kRowColours) {
        ImGui::PushStyleColor(c, own.Colors[c]);
    }
}

ToolkitStyle::~ToolkitStyle() {
    ImGui::PopStyleColor(static_cast<int>(std::size(kRowColours)));
    // Matches the two PushStyleVar calls in the constructor.
    ImGui::PopStyleVar(2);
}

ToolkitSpacing::ToolkitSpacing() {
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, toolkit().style.ItemSpacing);
}

ToolkitSpacing::~ToolkitSpacing() {
    ImGui::PopStyleVar();
}

ToolkitContext& toolkit() {
    auto* t = static_cast<ToolkitContext*>(ImGui::GetIO().UserData);
    if (t == nullptr) {
        diagnostics::panic("the ImGui context has no toolkit: call set_up_context");
    }
    return *t;
}

}  // namespace velmora::foundation
