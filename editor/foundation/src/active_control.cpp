/*
 * Reads and lets go of the item ImGui holds as active, through ImGui's internal context.
 */
#include "velmora/foundation/active_control.hpp"

#include <unordered_map>

#include <imgui.h>
#include <imgui_internal.h>

#include "velmora/foundation/toolkit.hpp"

namespace velmora::foundation {

std::uint32_t gesture_control() {
    const ImGuiContext& g = *ImGui::GetCurrentContext();
    // In the frame where a control lets go, ActiveId is already 0; the previous frame's id still
    // names the gesture that just ended.
    return g.ActiveId != 0 ? g.ActiveId : g.ActiveIdPreviousFrame;
}

std::uint32_t active_control() {
    return ImGui::GetCurrentContext()->ActiveId;
}

void release_active_control() {
    ImGuiContext* g = ImGui::GetCurrentContext();
    if (g == nullptr || g->ActiveId == 0) {
        return;
    }
    // A sensed area follows its own press until the button goes up.
    if (ImGui::GetIO().UserData != nullptr) {
        // Comes before ClearActiveID, which zeroes the id this lookup needs.
        std::unordered_map<ImGuiID, SensedArea>& areas = toolkit().sensed_areas;
        if (const auto area = areas.find(g->ActiveId); area != areas.end()) {
            area->second.tracker.release_primary();
        }
    }
    ImGui::ClearActiveID();
}

}  // namespace velmora::foundation
