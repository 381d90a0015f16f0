/*
 * Places an item of a known width against the right edge of the content region, on the last item's
 * line if it fits there and on the line below otherwise.
 */
#include "velmora/foundation/row_end.hpp"

#include <algorithm>

#include <imgui.h>
#include <imgui_internal.h>

namespace velmora::foundation {

namespace {

// Where SameLine() would put the next item, in window coordinates.
float after_last_item() {
    const ImGuiWindow* window = ImGui::GetCurrentWindow();
    return window->DC.CursorPosPrevLine.x - window->Pos.x + window->Scroll.x +
           ImGui::GetStyle().ItemSpacing.x;
}

}  // namespace

float row_room() {
    return std::max(0.0f, ImGui::GetWindowContentRegionMax().x - after_last_item());
}

std::optional<float> row_end_x(float width) {
    const float x = ImGui::GetWindowContentRegionMax().x - width;
    if (x < after_last_item()) {
        return std::nullopt;
    }
    return x;
}

void place_at_row_end(float width) {
    if (const std::optional<float> x = row_end_x(width)) {
        ImGui::SameLine(*x);
        return;
    }
    // Without SameLine the cursor already stands on the next line; the max keeps an item that is
    // too wide from starting left of it.
    ImGui::SetCursorPosX(
        std::max(ImGui::GetCursorPosX(), ImGui::GetWindowContentRegionMax().x - width));
}

}  // namespace velmora::foundation
