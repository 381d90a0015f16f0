#pragma once

// The main window unit: the frame's decisions as plain functions of plain inputs, shared by the
// application's frame (editor/app's view files) and the tests that read its rectangles and pixels.
// The docked panels' arrangement here (`MainWindowLayout`, `main_window_layout`, the panel ids,
// sizes, margins and the separator line) over `PanelLayout` (panel_layout.hpp); the action bar's
// width tier (width_tier.hpp); the voice mixer's switch (mixer_switch.hpp); the Tasks window's
// sizes (tasks_window.hpp); the shortcut gate (shortcut_gate.hpp); the window title and the
// project's display name (window_title.hpp); the title bar's `ProjectTitle` with the project
// file's absolute path (project_title.hpp); and the panel hosts' decisions: the inspector's
// refresh after a change (inspector_refresh.hpp) and the proposed preset file name
// (preset_name.hpp); the chrome's texts: the status row and task counter (status_row_model.hpp),
// the render status strip (render_strip_model.hpp), the Tasks window's rows (task_rows.hpp) and
// the debug panel's rows (debug_rows.hpp); the floating windows' table (dialog_windows.hpp:
// `kDialogWindows`, `dialog_window_label`) and what the frame does after the settings window
// (settings_effects.hpp: `settings_effects`, `SettingsEffects`). No ImGui call: `Rect` and `Rgba`
// are foundation's plain records.

#include <string_view>

#include "velmora/foundation/rect.hpp"
#include "velmora/foundation/rgba.hpp"
#include "velmora/main_window/panel_layout.hpp"

namespace velmora::main_window {

inline constexpr std::string_view kToolbarId = "toolbar";
inline constexpr std::string_view kStatusId = "status";
inline constexpr std::string_view kLyricsId = "lyrics";
inline constexpr std::string_view kInspectorId = "inspector";
inline constexpr std::string_view kMixerCollapsedId = "voice_mixer_collapsed";
inline constexpr std::string_view kMixerExpandedId = "voice_mixer_expanded";
inline constexpr std::string_view kRenderStatusId = "render_status";
inline constexpr std::string_view kCentralId = "central";

// Heights and widths in points, outer sizes of the panels.
inline constexpr float kToolbarHeight = 40.0f;
inline constexpr float kFromContentMinHeight = 20.0f;  // status and lyrics
inline constexpr float kInspectorDefaultWidth = 288.0f;
inline constexpr float kInspectorMinWidth = 96.0f;
inline constexpr float kMixerCollapsedHeight = 34.0f;
inline constexpr float kMixerExpandedHeight = 220.0f;
inline constexpr float kRenderStatusHeight = 22.0f;
// The mixer switch's animation time.
inline constexpr float kAnimationSeconds = 0.1f;

// A panel's inner margins, the same left and right (x) and top and bottom (y).
struct Margins {
    float x = 0.0f;
    float y = 0.0f;
};
inline constexpr Margins kToolbarMargins{8.0f, 5.0f};
inline constexpr Margins kPanelMargins{8.0f, 2.0f};
inline constexpr Margins kCentralMargins{8.0f, 8.0f};

// The 1-point line each docked panel draws inside itself on the edge facing
// the rest of the window, and the action bar's fill.
inline constexpr foundation::Rgba kSeparatorColour{226, 232, 240, 255};
inline constexpr foundation::Rgba kToolbarFill{255, 255, 255, 255};

// The separator line of a panel docked on `side`: its bottom row, top row or
// left column, one point thick.
[[nodiscard]] foundation::Rect separator_line(const foundation::Rect& panel, PanelSide side);

// The heights of the panels sized by their content, as last measured; 0 (or
// anything below the minimum) before the first measurement.
struct MeasuredHeights {
    float status = 0.0f;
    float lyrics = 0.0f;
};

// Every rectangle of the main window, in the order the frame declares them.
struct MainWindowLayout {
    foundation::Rect chrome;  // the title bar or the menu bar
    foundation::Rect toolbar;
    foundation::Rect status;
    foundation::Rect lyrics;
    foundation::Rect inspector;
    foundation::Rect mixer;  // the visible part of the one voice mixer panel shown
    foundation::Rect render_status;
    foundation::Rect central;
};

// The arrangement of the window: the chrome (`chrome` high) and the action
// bar at the top, the status line and the lyrics at the bottom, the
// inspector (`inspector_width`, 96 … the width left) on the right, the
// voice mixer (`mixer_height`) and the render status strip under the central
// area, which takes the rest. The action bar and the strip have exact
// heights: where less is left, they take none. The mixer takes what is left
// up to its height, so that its header and toggle stay in a small window.
[[nodiscard]] MainWindowLayout main_window_layout(foundation::Rect window, float chrome,
                                                  MeasuredHeights measured, float inspector_width,
                                                  float mixer_height);

// The inspector's width after its splitter is dragged by `dx` from
// `start_width`: dragging left widens it; kept within 96 … `room`.
[[nodiscard]] float dragged_inspector_width(float start_width, float dx, float room);

}  // namespace velmora::main_window
