#include "velmora/foundation/new_frame.hpp"

#include <imgui.h>
#include <imgui_internal.h>

namespace velmora::foundation {

namespace {

bool is_modifier(ImGuiKey key) {
    switch (key) {
        case ImGuiMod_Ctrl:
        case ImGuiMod_Shift:
        case ImGuiMod_Alt:
        case ImGuiMod_Super:
        case ImGuiKey_LeftCtrl:
        case ImGuiKey_RightCtrl:
        case ImGuiKey_LeftShift:
        case ImGuiKey_RightShift:
        case ImGuiKey_LeftAlt:
        case ImGuiKey_RightAlt:
        case ImGuiKey_LeftSuper:
        case ImGuiKey_RightSuper:
            return true;
        default:
            return false;
    }
}

// The index of the first queued event that waits for a later frame: a
// modifier change behind a key's press, a character, a button change or a
// wheel turn, which the modifiers qualify; the queue's size when none waits.
int first_waiting(const ImVector<ImGuiInputEvent>& queue) {
    bool qualified = false;
    for (int i = 0; i < queue.Size; ++i) {
        const ImGuiInputEvent& event = queue[i];
        switch (event.Type) {
            case ImGuiInputEventType_Key:
                if (is_modifier(event.Key.Key)) {
                    if (qualified) {
                        return i;
                    }
                } else if (event.Key.Down) {
                    // A key's release reads no modifiers.
                    qualified = true;
                }
                break;
            case ImGuiInputEventType_Text:
            case ImGuiInputEventType_MouseButton:
            case ImGuiInputEventType_MouseWheel:
                qualified = true;
                break;
            default:
                break;
        }
    }
    return queue.Size;
}

}  // namespace

void new_frame() {
    ImGuiContext& g = *ImGui::GetCurrentContext();
    ImVector<ImGuiInputEvent>& queue = g.InputEventsQueue;
    const int waiting = first_waiting(queue);
    ImVector<ImGuiInputEvent> later;
    for (int i = waiting; i < queue.Size; ++i) {
        later.push_back(queue[i]);
    }
    queue.resize(waiting);
    ImGui::NewFrame();
    // Behind what the frame left of the rest: nothing is queued meanwhile.
    for (const ImGuiInputEvent& event : later) {
        queue.push_back(event);
    }
}

}  // namespace velmora::foundation
