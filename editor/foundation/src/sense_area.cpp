/*
 * Turns a rectangle into a pointer-sensitive area: an invisible ImGui button does the hit test,
 * and a tracker kept between frames in the toolkit context turns raw pointer state into a
 * response. The tracker is found by the button's item ID, so an area keeps its state while it is
 * submitted each frame with the same id under the same ID stack.
 */
#include "velmora/foundation/sense_area.hpp"

#include <limits>

#include <imgui.h>

#include "velmora/foundation/toolkit.hpp"
#include "velmora/foundation/ui_probe.hpp"

namespace velmora::foundation {

PointerResponse sense_area(std::string_view id, const Rect& rect, SenseFlags flags) {
    // Written as a negation so that a NaN size is refused along with zero and negative ones.
    if (!(rect.width() > 0.0f && rect.height() > 0.0f)) {
        PointerResponse empty;
        empty.rect = rect;
        return empty;
    }
    ToolkitContext& t = toolkit();
    ImGui::SetCursorScreenPos(rect.min);
    if ((static_cast<std::uint8_t>(flags) & static_cast<std::uint8_t>(SenseFlags::AllowOverlap)) !=
        0) {
        ImGui::SetNextItemAllowOverlap();
    }
    ImGui::PushID(id.data(), id.data() + id.size());
    (void)ImGui::InvisibleButton(
        "##area", ImVec2(rect.width(), rect.height()),
        ImGuiButtonFlags_MouseButtonLeft | ImGuiButtonFlags_MouseButtonRight);
    ImGui::PopID();

    SensedArea& memory = t.sensed_areas[ImGui::GetItemID()];
    const int frame = ImGui::GetFrameCount();
    // An area that skipped a frame starts afresh, so a press begun before it disappeared is not
    // carried on.
    if (memory.frame != frame - 1) {
        memory.tracker = PointerTracker{};
    }
    memory.frame = frame;

    const ImGuiIO& io = ImGui::GetIO();
    constexpr float kNone = std::numeric_limits<float>::quiet_NaN();
    PointerSample sample;
    sample.hovered = ImGui::IsItemHovered();
    sample.pointer = ImGui::IsMousePosValid() ? io.MousePos : ImVec2(kNone, kNone);
    sample.primary_down = io.MouseDown[ImGuiMouseButton_Left];
    sample.secondary_down = io.MouseDown[ImGuiMouseButton_Right];
    sample.press_count = io.MouseClickedCount[ImGuiMouseButton_Left];
    const PointerResponse response =
        memory.tracker.update(rect, sample, t.theme.click_travel * t.scale);
    probe_item(id);
    return response;
}

}  // namespace velmora::foundation
