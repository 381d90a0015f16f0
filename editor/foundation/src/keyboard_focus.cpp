#include "velmora/foundation/keyboard_focus.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include "velmora/foundation/toolkit.hpp"

namespace velmora::foundation {

void keep_keyboard_while_focused() {
    ToolkitContext& t = toolkit();
    const ImGuiID id = ImGui::GetItemID();
    const bool active = ImGui::IsItemActive();
    const bool focused = ImGui::IsItemFocused();
    // Only a click's focus counts: a window that appears hands the focus to
    // its first item without one.
    if (active) {
        t.keyboard_field = id;
    } else if (!focused && t.keyboard_field == id) {
        t.keyboard_field = 0;
    }
    if (active || (focused && id != 0 && t.keyboard_field == id)) {
        t.keyboard_field_frame = ImGui::GetFrameCount();
    }
}

bool field_holds_keyboard() {
    const int frame = toolkit().keyboard_field_frame;
    return frame >= 0 && ImGui::GetFrameCount() - frame <= 1;
}

bool popup_open() {
    const ImGuiContext& g = *ImGui::GetCurrentContext();
    for (const ImGuiPopupData& popup : g.OpenPopupStack) {
        // One that is no longer drawn stays on the stack; it counts no more.
        if (popup.Window != nullptr ? popup.Window->WasActive
                                    : popup.OpenFrameCount >= ImGui::GetFrameCount() - 1) {
            return true;
        }
    }
    return false;
}

void close_popups() {
    ImGui::ClosePopupsExceptModals();
}

}  // namespace velmora::foundation
