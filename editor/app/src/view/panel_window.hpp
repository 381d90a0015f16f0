#pragma once

#include <optional>

#include <imgui.h>

#include "velmora/foundation/rect.hpp"
#include "velmora/foundation/rgba.hpp"
#include "velmora/main_window/main_window_layout.hpp"

namespace velmora::app::view {

// The rectangle in the toolkit's coordinates of a layout rectangle in points.
[[nodiscard]] foundation::Rect to_screen(const foundation::Rect& points, float scale);

// The window of one docked panel, from construction to destruction: placed
// at `points` (the layout's rectangle, in points) every frame, undecorated and never raised
// over the floating windows, its padding the panel's margins, filled with
// `fill`, with the 1-point separator line on the edge facing the rest of the
// window when `side` is given, and probed as "panel.{id}". A panel the layout
// gives no room (less than a pixel either way) takes none: no window is begun
// (ImGui would read a size of 0 as "fit the content"), and the caller draws
// nothing (`shown`).
class PanelWindow {
  public:
    PanelWindow(const char* id, const foundation::Rect& points, main_window::Margins margins,
                foundation::Rgba fill, std::optional<main_window::PanelSide> side,
                ImGuiWindowFlags extra = 0);
    ~PanelWindow();
    PanelWindow(const PanelWindow&) = delete;
    PanelWindow& operator=(const PanelWindow&) = delete;

    // Whether the window was begun: the panel has room.
    [[nodiscard]] bool shown() const { return shown_; }

    // The outer height the content took, margins included (for panels sized
    // by their content); for a shown panel only.
    [[nodiscard]] float content_height() const;

  private:
    main_window::Margins margins_;
    float scale_ = 1.0f;
    bool shown_ = false;
};

}  // namespace velmora::app::view
