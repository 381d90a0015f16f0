/*
 * Keeps floating windows inside the main viewport's work area. Size limits and a position are
 * worked out from the room and the window's last known state, then handed to ImGui through its
 * SetNextWindow calls, so keep_in_viewport must run just before the window's Begin. Where a
 * requested minimum and the room conflict, the room wins.
 */
#include "velmora/foundation/window_room.hpp"

#include <algorithm>

#include <imgui_internal.h>

namespace velmora::foundation {

namespace {

// Where the toolkit opens a window it has never placed (ImGui's
// CreateNewWindow).
constexpr ImVec2 kToolkitFirstPos{60.0f, 60.0f};

// std::clamp needs min <= max on both axes, which limits_within ensures.
ImVec2 clamped(ImVec2 size, const SizeLimits& limits) {
    return ImVec2(std::clamp(size.x, limits.min.x, limits.max.x),
                  std::clamp(size.y, limits.min.y, limits.max.y));
}

}  // namespace

SizeLimits limits_within(const Rect& room, ImVec2 min, ImVec2 max) {
    const ImVec2 most(std::min(max.x, std::max(room.width(), 0.0f)),
                      std::min(max.y, std::max(room.height(), 0.0f)));
    // The minimum gives way to the room: a minimum of 400 in a room 300 wide becomes 300.
    return SizeLimits{ImVec2(std::min(min.x, most.x), std::min(min.y, most.y)), most};
}

// Shrinks first, then shifts: in a room from 0 to 800, a window from 700 to 900 keeps its width of
// 200 and moves to 600.
Rect kept_inside(const Rect& room, const Rect& window) {
    const ImVec2 size(std::clamp(window.width(), 0.0f, std::max(room.width(), 0.0f)),
                      std::clamp(window.height(), 0.0f, std::max(room.height(), 0.0f)));
    const ImVec2 pos(
        std::clamp(window.min.x, room.min.x, std::max(room.min.x, room.max.x - size.x)),
        std::clamp(window.min.y, room.min.y, std::max(room.min.y, room.max.y - size.y)));
    return Rect{pos, ImVec2(pos.x + size.x, pos.y + size.y)};
}

Rect viewport_room() {
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    return Rect{viewport->WorkPos, ImVec2(viewport->WorkPos.x + viewport->WorkSize.x,
                                          viewport->WorkPos.y + viewport->WorkSize.y)};
}

float body_height_above_buttons() {
    // The spacing after the body, the separator's line and the spacing after
    // it, then the row.
    const float spacing = ImGui::GetStyle().ItemSpacing.y;
    const float below = spacing + 1.0f + spacing + ImGui::GetFrameHeight();
    // Leaves the body at least one frame height when the window is too short for both.
    return std::max(ImGui::GetContentRegionAvail().y - below, ImGui::GetFrameHeight());
}

void keep_in_viewport(const FloatingWindow& w) {
    const Rect room = viewport_room();
    if (room.width() <= 0.0f || room.height() <= 0.0f) {
        // A minimised window: nothing to keep windows in.
        return;
    }
    const ImGuiWindow* window = ImGui::FindWindowByName(w.name);
    const ImVec2 pos = window != nullptr ? window->Pos : w.first_pos.value_or(kToolkitFirstPos);
    ImVec2 min = w.min_size;
    ImVec2 max = w.max_size;
    for (const int axis : {0, 1}) {
        // A first size of zero leaves that axis to fit its content, so it is not pinned even for a
        // fixed-size window.
        if (w.fixed_size && w.first_size[axis] > 0.0f) {
            min[axis] = w.first_size[axis];
            max[axis] = w.first_size[axis];
        }
    }
    if (w.height_below_pos) {
        // In a room from 0 to 800, a window at 700 has 100 below it but may still be 400 high; the
        // position step then moves it up.
        max.y = std::min(max.y, std::max(room.max.y - pos.y, 0.5f * room.height()));
    }
    const SizeLimits limits = limits_within(room, min, max);
    ImGui::SetNextWindowSizeConstraints(limits.min, limits.max);
    if (window == nullptr) {
        // An axis fitted to the content is not known yet: the next frame
        // moves the window in once it is.
        const ImVec2 size = clamped(w.first_size, limits);
        // Passed unclamped because zero asks ImGui to fit the axis, and clamping could raise it to
        // the minimum.
        ImGui::SetNextWindowSize(w.first_size, ImGuiCond_FirstUseEver);
        const Rect first =
            kept_inside(room, Rect{pos, ImVec2(pos.x + (w.first_size.x > 0.0f ? size.x : 0.0f),
                                               pos.y + (w.first_size.y > 0.0f ? size.y : 0.0f))});
        ImGui::SetNextWindowPos(first.min, ImGuiCond_Always);
        return;
    }
    // SizeFull is the uncollapsed size; a collapsed window covers just its title bar, which Size
    // gives.
    const ImVec2 size = window->Collapsed ? window->Size : clamped(window->SizeFull, limits);
    const Rect kept = kept_inside(room, Rect{pos, ImVec2(pos.x + size.x, pos.y + size.y)});
    if (kept.min.x != pos.x || kept.min.y != pos.y) {
        ImGui::SetNextWindowPos(kept.min, ImGuiCond_Always);
    }
}

}  // namespace velmora::foundation
