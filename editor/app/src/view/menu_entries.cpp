/*
 * Draws the rows of the menus: plain items, checkboxes and indexed text entries, each reporting a
 * click or change in the frame it happens. Items and text entries place an invisible-label
 * selectable and paint their text over it, so "##" in a text shows as written. Shortcuts of items
 * and checkboxes share one right edge.
 */
#include "menu_entries.hpp"

#include <algorithm>
#include <string>

#include <imgui.h>
#include <imgui_internal.h>

#include "velmora/foundation/ui_probe.hpp"

namespace velmora::app {

namespace {

// Measured by its end pointer, so the view needs no terminating null.
float text_width(std::string_view text) {
    return ImGui::CalcTextSize(text.data(), text.data() + text.size()).x;
}

// Where a shortcut `width` wide starts so that it ends at the menu's right
// edge, in window coordinates: the same edge for every kind of row.
float shortcut_x(float width) {
    return ImGui::GetWindowContentRegionMax().x - width;
}

}  // namespace

bool menu_item(std::string_view label, std::string_view shortcut, bool enabled) {
    const ImGuiStyle& style = ImGui::GetStyle();
    const float label_w = text_width(label);
    // A label 80 wide, spacing of 8 and a shortcut 40 wide ask for 80 + 16 + 40 = 136.
    const float shortcut_w = text_width(shortcut);
    // Wide enough for the label, the spacing and the shortcut; the row spans
    // the menu, so the shortcut sits at its right edge.
    const float min_w =
        label_w + (shortcut.empty() ? 0.0f : 2.0f * style.ItemSpacing.x + shortcut_w);
    // The label is the identity, so two items with the same label need different ID scopes.
    const std::string id = "##menu_item_" + std::string(label);
    // Kept open until both texts are drawn, so that they are dimmed with the row.
    ImGui::BeginDisabled(!enabled);
    // Read before the selectable moves the cursor; the selectable's own rectangle can start
    // further left, by half the item spacing.
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const bool clicked = ImGui::Selectable(
        id.c_str(), false,
        ImGuiSelectableFlags_SelectOnRelease | ImGuiSelectableFlags_SpanAvailWidth,
        ImVec2(min_w, 0.0f));
    const ImVec2 min = ImGui::GetItemRectMin();
    const ImVec2 max = ImGui::GetItemRectMax();
    // Centres the text: a row from 10 to 34 with a line height of 14 puts it at 15.
    const float y = min.y + (0.5f * (max.y - min.y - ImGui::GetTextLineHeight()));
    ImDrawList* list = ImGui::GetWindowDrawList();
    list->AddText(ImVec2(at.x, y), ImGui::GetColorU32(ImGuiCol_Text), label.data(),
                  label.data() + label.size());
    if (!shortcut.empty()) {
        // The draw list takes screen coordinates, while shortcut_x is relative to the window.
        const float x = ImGui::GetWindowPos().x - ImGui::GetScrollX() + shortcut_x(shortcut_w);
        list->AddText(ImVec2(x, y), ImGui::GetColorU32(ImGuiCol_TextDisabled), shortcut.data(),
                      shortcut.data() + shortcut.size());
    }
    ImGui::EndDisabled();
    return clicked && enabled;
}

bool menu_checkbox(std::string_view label, bool& value, std::string_view shortcut,
                   std::string_view probe) {
    const std::string text(label);
    const bool changed = ImGui::Checkbox(text.c_str(), &value);
    if (!probe.empty()) {
        foundation::probe_item(probe);
    }
    if (!shortcut.empty()) {
        const float width = text_width(shortcut);
        ImGui::SameLine();
        // In a menu too narrow for both, the shortcut follows the label instead of covering it:
        // from a cursor at 120 and an edge at 200, a width of 40 starts at 160, one of 100 at 120.
        ImGui::SetCursorPosX(std::max(ImGui::GetCursorPosX(), shortcut_x(width)));
        ImGui::AlignTextToFramePadding();
        ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled));
        ImGui::TextUnformatted(shortcut.data(), shortcut.data() + shortcut.size());
        ImGui::PopStyleColor();
    }
    return changed;
}

// The index alone identifies the row, so equal texts may repeat, but an index may not within one
// menu.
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
