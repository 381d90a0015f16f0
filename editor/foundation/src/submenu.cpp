#include "velmora/foundation/submenu.hpp"

#include <imgui.h>

namespace velmora::foundation {

bool begin_submenu(const char* label) {
    // The toolkit overlaps a submenu with its menu by the inner item spacing
    // when it opens it.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemInnerSpacing,
                        ImVec2(0.0f, ImGui::GetStyle().ItemInnerSpacing.y));
    const bool open = ImGui::BeginMenu(label);
    ImGui::PopStyleVar();
    return open;
}

}  // namespace velmora::foundation
