#pragma once

#include <cfloat>
#include <optional>

#include <imgui.h>

#include "velmora/foundation/rect.hpp"

namespace velmora::foundation {

// Floating windows (the log, the task list, the dialogs, the developer
// windows) kept whole inside the main window's viewport, so that their title
// bar, close button and commands stay within reach however small the main
// window is. Sizes and positions are in pixels, screen coordinates.

// A window's least and greatest size within a room.
struct SizeLimits {
    ImVec2 min;
    ImVec2 max;
};

// The window's own limits within `room`: no larger than the room, and its
// least size lowered only as far as the room requires. Pure.
[[nodiscard]] SizeLimits limits_within(const Rect& room, ImVec2 min, ImVec2 max);

// Where `window` lies once kept inside `room`: no larger than the room, and
// moved in by as little as it takes. Pure.
[[nodiscard]] Rect kept_inside(const Rect& room, const Rect& window);

// A floating window's placement, for `keep_in_viewport`.
struct FloatingWindow {
    const char* name = "";  // as given to ImGui::Begin
    // Where it first opens; the toolkit's place when none.
    std::optional<ImVec2> first_pos = std::nullopt;
    ImVec2 first_size{0.0f, 0.0f};  // its first size; 0 on an axis fits its content
    ImVec2 min_size{0.0f, 0.0f};    // where the room allows it
    ImVec2 max_size{FLT_MAX, FLT_MAX};
    // Not resizable: on each axis its first size gives, that size every
    // frame, or the room's where smaller (min_size and max_size unused
    // there), so that it takes its own size again in a larger room.
    bool fixed_size = false;
    // No taller than the room below where it lies (but at least half the
    // room): past that it scrolls, and keeps its place.
    bool height_below_pos = false;
};

// Called right before the window's Begin, every frame it is shown: gives it
// its first place and size when it has none yet, its size limits within the
// main viewport's work area, and moves it back inside that area wherever
// last frame left it partly outside (a smaller main window, a drag past an
// edge).
void keep_in_viewport(const FloatingWindow& window);

// The height a dialog's body may take, as a child that scrolls, above a row
// of the dialog's own buttons (Close, Cancel, OK) under a separator, so that
// the row stays in sight in a window of any size: the height the current
// window leaves less the separator's and the row's, at least one line.
[[nodiscard]] float body_height_above_buttons();

// The main viewport's work area: where floating windows may lie.
[[nodiscard]] Rect viewport_room();

}  // namespace velmora::foundation
