#include "menu_entries.hpp"

#include <algorithm>
#include <string>

#include <imgui.h>

#include "velmora/foundation/ui_probe.hpp"

namespace velmora::app {

bool menu_item(std::string_view label, std::string_view shortcut, bool enabled) {
    const std::string text(label);
    const std::string keys(shortcut);
    return ImGui::MenuItem(text.c_str(), keys.empty() ? nullptr : keys.c_str(), false, enabled);
}

bool menu_checkbox(std::string_view label, bool& value, std::string_view shortcut,
                   std::string_view probe) {
    const std::string text(label);
    const bool changed = ImGui::Checkbox(text.c_str(), &value);
    if (!probe.empty()) {
        foundation::probe_item(probe);
    }
    if (!shortcut.empty()) {
        const float width =
            ImGui::CalcTextSize(shortcut.data(), shortcut.data() + shortcut.size()).x;
        const float right = ImGui::GetWindowContentRegionMax().x;
        ImGui::SameLine();
        const float x = std::max(ImGui::GetCursorPosX(), right - width);
        ImGui::SetCursorPosX(x);
        ImGui::AlignTextToFramePadding();
        ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled));
        ImGui::TextUnformatted(shortcut.data(), shortcut.data() + shortcut.size());
        ImGui::PopStyleColor();
    }
    return changed;
}

bool menu_text_entry(int index, std::string_view text) {
    ImGui::PushID(index);
    const std::string id = "###fmt" + std::to_string(index);
    const ImVec2 size = ImGui::CalcTextSize(text.data(), text.data() + text.size());
    const bool clicked = ImGui::Selectable(id.c_str(), false, 0, ImVec2(size.x, 0.0f));
    const ImVec2 min = ImGui::GetItemRectMin();
    const ImVec2 max = ImGui::GetItemRectMax();
    const float y = min.y + (0.5f * (max.y - min.y - size.y));
    ImGui::GetWindowDrawList()->AddText(ImVec2(min.x, y), ImGui::GetColorU32(ImGuiCol_Text),
                                        text.data(), text.data() + text.size());
    ImGui::PopID();
    return clicked;
}

}  // namespace velmora::app
