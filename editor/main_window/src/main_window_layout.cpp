/*
 * Divides the main window into panels by carving strips off its edges one after another, with the
 * centre taking what is left. It also gives the separator line of a panel and the inspector width
 * during a drag.
 */
#include "velmora/main_window/main_window_layout.hpp"

#include <algorithm>

namespace velmora::main_window {

// The line is one unit thick and lies inside the panel, on the edge facing the centre. A Top panel
// from y 0 to 28 gets a line from 27 to 28.
foundation::Rect separator_line(const foundation::Rect& panel, PanelSide side) {
    foundation::Rect line = panel;
    switch (side) {
        case PanelSide::Top:
            line.min.y = panel.max.y - 1.0f;
            break;
        case PanelSide::Bottom:
            line.max.y = panel.min.y + 1.0f;
            break;
        case PanelSide::Right:
            line.max.x = panel.min.x + 1.0f;
            break;
    }
    return line;
}

// The carve order is the layout: status and lyrics come before the inspector and span the full
// width, while the mixer and render status come after it and end at its left edge.
MainWindowLayout main_window_layout(foundation::Rect window, float chrome, MeasuredHeights measured,
                                    float inspector_width, float mixer_height) {
    PanelLayout layout(window);
    MainWindowLayout out;
    out.chrome = layout.carve({"chrome", PanelSide::Top, chrome, 0.0f});
    out.toolbar = layout.carve({kToolbarId, PanelSide::Top, kToolbarHeight, 0.0f, true});
    out.status =
        layout.carve({kStatusId, PanelSide::Bottom, measured.status, kFromContentMinHeight});
    out.lyrics =
        layout.carve({kLyricsId, PanelSide::Bottom, measured.lyrics, kFromContentMinHeight});
    out.inspector =
        layout.carve({kInspectorId, PanelSide::Right, inspector_width, kInspectorMinWidth});
    out.mixer = layout.carve({kMixerExpandedId, PanelSide::Bottom, mixer_height, 0.0f});
    out.render_status =
        layout.carve({kRenderStatusId, PanelSide::Bottom, kRenderStatusHeight, 0.0f, true});
    out.central = layout.rest();
    return out;
}

// The panel sits on the right, so dragging left (negative dx) widens it. The inner max keeps the
// clamp bounds in order when room is below the minimum.
float dragged_inspector_width(float start_width, float dx, float room) {
    return std::clamp(start_width - dx, kInspectorMinWidth, std::max(kInspectorMinWidth, room));
}

}  // namespace velmora::main_window
