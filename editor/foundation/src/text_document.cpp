/*
 * Shows wrapped text in a bordered child window that grows with its content up to a height limit.
 */
#include "velmora/foundation/text_document.hpp"

#include <cfloat>
#include <string>

#include <imgui.h>

#include "velmora/foundation/label.hpp"
#include "velmora/foundation/style_font.hpp"
#include "velmora/foundation/toolkit.hpp"

namespace velmora::foundation {

namespace {

constexpr TextStyle kDocumentTextStyle{FontFamily::Proportional, 13.0f};

}  // namespace

void text_document(std::string_view id, std::string_view text, float max_height) {
    ToolkitContext& t = toolkit();
    ImGui::SetNextWindowSizeConstraints(ImVec2(0.0f, 0.0f), ImVec2(FLT_MAX, max_height * t.scale));
    const std::string child_id(id);
    const bool shown = ImGui::BeginChild(child_id.c_str(), ImVec2(0.0f, 0.0f),
                                         ImGuiChildFlags_Border | ImGuiChildFlags_AutoResizeY);
    if (shown) {
        // This scope closes before EndChild, so the font scale is restored while the child is
        // still the current window.
        const StyleFont font(kDocumentTextStyle);
        wrapped_text(text);
    }
    // ImGui needs EndChild even when BeginChild returned false.
    ImGui::EndChild();
}

}  // namespace velmora::foundation
