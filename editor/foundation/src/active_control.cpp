#include "velmora/foundation/active_control.hpp"

#include <imgui.h>
#include <imgui_internal.h>

namespace velmora::foundation {

std::uint32_t gesture_control() {
    const ImGuiContext& g = *ImGui::GetCurrentContext();
    return g.ActiveId != 0 ? g.ActiveId : g.ActiveIdPreviousFrame;
}

std::uint32_t active_control() {
    return ImGui::GetCurrentContext()->ActiveId;
}

}  // namespace velmora::foundation
