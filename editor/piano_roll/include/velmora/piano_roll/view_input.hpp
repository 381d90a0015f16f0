#pragma once

// The per-frame view rules: the first vertical centring, following the
// playhead, and scrolling and zooming by wheel and gesture. Pure: the view
// gathers the frame's input into a ViewInput.

#include <optional>

#include "velmora/foundation/rect.hpp"
#include "velmora/piano_roll/layout.hpp"
#include "velmora/piano_roll/piano_roll_state.hpp"

namespace velmora::piano_roll {

// One wheel notch as ImGui counts it, in points.
inline constexpr float kWheelPoints = 48.0f;
// Zoom limits, points per tick.
inline constexpr float kMinPxPerTick = 0.04f;
inline constexpr float kMaxPxPerTick = 4.0f;
// The largest playhead dock fraction of the grid width.
inline constexpr float kMaxFollowDock = 0.85f;

// A multi-touch gesture of the frame.
struct Gesture {
    ImVec2 centre{};
    float zoom = 1.0f;           // overall factor
    ImVec2 zoom_2d{1.0f, 1.0f};  // per axis
    ImVec2 pan{};                // points
};

struct ViewInput {
    std::optional<Gesture> gesture;
    float zoom_delta = 1.0f;  // the toolkit's own zoom factor
    float wheel_dx = 0.0f;    // points
    float wheel_dy = 0.0f;    // points, > 0 up
    bool ctrl = false;
    bool shift = false;
    std::optional<ImVec2> pointer;
    bool hovered = false;  // the panel counts as hovered
};

// Whether the panel counts as hovered: its response is, or the pointer lies
// over the grid, the lanes, the ruler or the band with no other layer above.
[[nodiscard]] bool panel_hovered(const PianoRollLayout& layout, bool response_hovered,
                                 bool nothing_above, std::optional<ImVec2> pointer);

// On the first frame whose grid is taller than 40 points, scrolls the rows
// to the middle and marks the state centred.
void centre_once(PianoRollState& state, float grid_height);

// Scrolls so that the playhead sits at `dock` of the grid width (0 to
// 0.85; a dock that is not finite counts as 0). A result that is not
// finite leaves the scroll alone.
void follow_playhead(PianoRollState& state, const foundation::Rect& grid, double playhead_tick,
                     float dock);

// Zooms by `factor` (limited to 0.5 to 2, the zoom to 0.04 to 4) keeping
// the tick under `anchor_x` in place. A change below the 32-bit epsilon
// changes nothing.
void zoom_at(PianoRollState& state, const foundation::Rect& grid, float factor, float anchor_x);

// Applies the frame's gesture, zoom and wheel input. Answers whether a
// repaint is needed (a gesture was applied). Any result that is not finite
// leaves that field as it was.
bool apply_view_input(PianoRollState& state, const PianoRollLayout& layout, const ViewInput& input);

}  // namespace velmora::piano_roll
