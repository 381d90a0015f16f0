#include "velmora/foundation/keyboard_focus.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include "velmora/foundation/toolkit.hpp"

namespace velmora::foundation {

namespace {

bool recent(int frame) {
    return frame >= 0 && ImGui::GetFrameCount() - frame <= 1;
}

}  // namespace

void hold_keyboard_while_typing() {
    if (ImGui::IsItemActive()) {
        toolkit().keyboard.all_frame = ImGui::GetFrameCount();
    }
}

void hold_keyboard_for_number_field() {
    KeyboardFields& k = toolkit().keyboard;
    const ImGuiID id = ImGui::GetItemID();
    if (id == 0) {
        return;
    }
    const int frame = ImGui::GetFrameCount();
    if (ImGui::IsItemActive()) {
        k.all_frame = frame;
        if (ImGui::IsItemActivated() || k.pressed != id) {
            k.pressed = id;
            k.pressed_worked = false;
        }
        // Typed into, moved past the drag threshold, or changed by the press
        // itself (a slider jumps to the pointer): no plain click.
        if (ImGui::TempInputIsActive(id) || ImGui::IsMouseDragging(ImGuiMouseButton_Left) ||
            ImGui::IsItemEdited()) {
            k.pressed_worked = true;
        }
        if (k.typing_field == id) {
            k.typing_field = 0;
        }
        return;
    }
    if (k.pressed == id) {
        // The press ended: only a plain click leaves the field looking as if
        // it took the caret. The focus the click gave is checked below.
        if (!k.pressed_worked) {
            k.typing_field = id;
        }
        k.pressed = 0;
    }
    // A window that appears hands the focus to its first item without a
    // click: only the focus a plain click gave counts.
    if (k.typing_field == id &&
        (!ImGui::IsItemFocused() || ImGui::IsKeyPressed(ImGuiKey_Escape, false))) {
        k.typing_field = 0;
    }
    if (k.typing_field == id) {
        k.typing_frame = frame;
    }
}

KeyboardHold keyboard_hold() {
    const KeyboardFields& k = toolkit().keyboard;
    if (recent(k.all_frame)) {
        return KeyboardHold::All;
    }
    return recent(k.typing_frame) ? KeyboardHold::TypingKeys : KeyboardHold::None;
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
