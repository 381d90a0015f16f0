/*
 * Measures and draws styled text as items in ImGui's layout, and passes rectangles to the
 * toolkit's probe. Text goes through a Painter made for each call on the current window's draw
 * list, so measuring and drawing both belong between that window's Begin and End.
 */
#include "view_text.hpp"

#include <imgui_internal.h>

#include "velmora/foundation/painter.hpp"
#include "velmora/foundation/toolkit.hpp"
#include "velmora/foundation/ui_probe.hpp"

namespace velmora::shell::view {

using foundation::Rect;

ImVec2 measure(std::string_view text, const foundation::TextStyle& style) {
    foundation::ToolkitContext& t = foundation::toolkit();
    return foundation::Painter(ImGui::GetWindowDrawList(), t).measure(text, style);
}

Rect styled_label(std::string_view text, const foundation::TextStyle& style,
                  foundation::Rgba colour, float indent) {
    foundation::ToolkitContext& t = foundation::toolkit();
    foundation::Painter painter(ImGui::GetWindowDrawList(), t);
    const ImVec2 size = painter.measure(text, style);
    // Zero and negative indents leave the cursor where it is.
    if (indent > 0.0f) {
        ImGui::SetCursorPosX(ImGui::GetCursorPosX() + indent);
    }
    // On the row's text line: beside a button, where the button's text lies.
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const float line = ImGui::GetCurrentWindow()->DC.CurrLineTextBaseOffset;
    // Dummy moves the cursor on, so the position is read before it. The height includes the
    // baseline offset: text 14 high at an offset of 3 reserves 17. The minimum of 1 keeps an empty
    // text from making an item without area.
    ImGui::Dummy(ImVec2(std::max(size.x, 1.0f), std::max(size.y + line, 1.0f)));
    return painter.text(ImVec2(at.x, at.y + line), foundation::TextAnchor::LeftTop, text, style,
                        colour);
}

void probe_rect(std::string_view name, const Rect& rect) {
    foundation::ToolkitContext& t = foundation::toolkit();
    if (t.probe != nullptr) {
        t.probe->record(name, foundation::ProbedItem{rect, std::nullopt, std::nullopt});
    }
}

}  // namespace velmora::shell::view
