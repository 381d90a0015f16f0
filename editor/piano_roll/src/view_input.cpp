/*
 * Turns gestures, wheel input and the playhead's position into the piano roll's scroll and
 * horizontal scale. A gesture that applies comes first and consumes the input; otherwise one wheel
 * action is chosen by zoom delta, then Ctrl, then Shift, then plain scrolling. Zooming goes
 * through one function that holds the tick under the anchor in place. Scroll values are kept at
 * zero or above, and those that are not finite are dropped, so bad input cannot spoil the stored
 * view.
 */
#include "velmora/piano_roll/view_input.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "velmora/piano_roll/mapping.hpp"

namespace velmora::piano_roll {

namespace {

constexpr float kFactorSlack = 0.0001f;
constexpr float kWheelZoomIn = 1.12f;
// The inverse of the zoom-in factor, 1 / 1.12, so one step in and one step out return to the same
// scale unless a limit cuts in.
constexpr float kWheelZoomOut = 0.8928571f;
constexpr float kShiftScroll = 2.5f;
constexpr float kHorizontalWheel = 2.0f;
constexpr float kMinCentringHeight = 40.0f;
constexpr float kRowsMiddle = 540.0f;

// Stores `value` limited to `lo` … `hi` when it is finite; a value that is
// not (from input that is not) leaves the field as it was.
void store_finite(float& field, float value, float lo,
                  float hi = std::numeric_limits<float>::max()) {
    if (std::isfinite(value)) {
        field = std::clamp(value, lo, hi);
    }
}

float max_scroll_y(float grid_height) {
    // A grid taller than the rows gives 0 rather than a negative limit, which would put the upper
    // bound of the clamp below its lower one.
    return std::max(kRowsHeight - grid_height, 0.0f);
}

// The distance from `p` to `rect`, 0 inside it.
float distance(const foundation::Rect& rect, ImVec2 p) {
    // At most one of the two differences is positive on each axis. A point 30 right of and 40
    // below the rectangle gives 30 and 40, a distance of 50.
    const float dx = std::max({rect.min.x - p.x, 0.0f, p.x - rect.max.x});
    const float dy = std::max({rect.min.y - p.y, 0.0f, p.y - rect.max.y});
    return std::hypot(dx, dy);
}

// Reads the gesture without a test, so the caller must have checked that there is one. The slack
// around each area lets a pinch count when its centre lies a little outside.
bool gesture_applies(const PianoRollLayout& l, const ViewInput& input) {
    const ImVec2 c = input.gesture->centre;
    return input.hovered || distance(l.grid, c) <= 40.0f || distance(l.lanes, c) <= 40.0f ||
           distance(l.ruler, c) <= 20.0f || distance(l.band, c) <= 20.0f;
}

// A pinch that changes only the width, say 1.2 by 1.0, uses its horizontal factor; other gestures
// use the overall one.
float gesture_factor(const Gesture& g) {
    const bool horizontal_only =
        std::abs(g.zoom_2d.x - 1.0f) > kFactorSlack && std::abs(g.zoom_2d.y - 1.0f) <= kFactorSlack;
    return horizontal_only ? g.zoom_2d.x : g.zoom;
}

}  // namespace

bool panel_hovered(const PianoRollLayout& l, bool response_hovered, bool nothing_above,
                   std::optional<ImVec2> pointer) {
    if (response_hovered) {
        return true;
    }
    if (!nothing_above || !pointer) {
        return false;
    }
    const ImVec2 p = *pointer;
    const auto across = [&](const foundation::Rect& rect, float left) {
        return p.x >= left && p.x <= l.r.max.x && p.y >= rect.min.y && p.y <= rect.max.y;
    };
    // The edges count as inside, so a band of no height would still match a pointer exactly on its
    // line; the height test rules that out.
    return across(l.grid, l.grid.min.x) || across(l.lanes, l.r.min.x) ||
           across(l.ruler, l.r.min.x) || (l.band.height() > 0.0f && across(l.band, l.r.min.x));
}

void centre_once(PianoRollState& state, float grid_height) {
    // A grid still too low, or a height that is not a number, leaves the flag unset, so a later
    // call can centre once the layout has settled.
    if (state.centred || !(grid_height > kMinCentringHeight)) {
        return;
    }
    state.scroll_y =
        std::min(std::max(kRowsMiddle - grid_height / 2.0f, 0.0f), max_scroll_y(grid_height));
    state.centred = true;
}

void follow_playhead(PianoRollState& state, const foundation::Rect& grid, double playhead_tick,
                     float dock) {
    const float f = std::isfinite(dock) ? std::min(std::max(dock, 0.0f), kMaxFollowDock) : 0.0f;
    const double left = grid.min.x;
    const double target = left + static_cast<double>(f) * (grid.max.x - grid.min.x);
    // The left edge cancels out: at tick 4800, 0.35 points a tick, a grid 1000 wide and a dock of
    // 0.25, the scroll is 1680 - 250 = 1430. Near the start the result is negative and is stored
    // as 0.
    const double scroll = left + playhead_tick * static_cast<double>(state.px_per_tick) - target;
    store_finite(state.scroll_x, static_cast<float>(scroll), 0.0f);
}

void zoom_at(PianoRollState& state, const foundation::Rect& grid, float factor, float anchor_x) {
    const float old = state.px_per_tick;
    const float next =
        std::clamp(old * std::clamp(factor, 0.5f, 2.0f), kMinPxPerTick, kMaxPxPerTick);
    if (!std::isfinite(next) || !(std::abs(next - old) >= std::numeric_limits<float>::epsilon())) {
        return;
    }
    const float a = anchor_x - grid.min.x;
    // Keeps the tick under the anchor where it is. With the anchor 100 points in, a scroll of 300
    // and a scale going from 0.5 to 1.0, that tick is 800 and the new scroll is 700, so it stays
    // at 100.
    store_finite(state.scroll_x, (a + state.scroll_x) / old * next - a, 0.0f);
    state.px_per_tick = next;
}

bool apply_view_input(PianoRollState& state, const PianoRollLayout& l, const ViewInput& input) {
    const float h = l.grid.height();
    const float grid_middle = (l.grid.min.x + l.grid.max.x) / 2.0f;
    if (input.gesture && gesture_applies(l, input)) {
        const Gesture& g = *input.gesture;
        const float factor = gesture_factor(g);
        if (std::abs(factor - 1.0f) > kFactorSlack) {
            // Zooming comes before panning, because the pan is in screen points and has to be
            // taken from the scroll of the new scale.
            zoom_at(state, l.grid, factor, g.centre.x);
        }
        store_finite(state.scroll_y, state.scroll_y - g.pan.y, 0.0f, max_scroll_y(h));
        store_finite(state.scroll_x, state.scroll_x - g.pan.x, 0.0f);
        return true;
    }
    if (!input.hovered) {
        return false;
    }
    const float anchor = input.pointer ? input.pointer->x : grid_middle;
    const float dx = input.wheel_dx;
    const float dy = input.wheel_dy;
    if (std::abs(input.zoom_delta - 1.0f) > kFactorSlack) {
        zoom_at(state, l.grid, input.zoom_delta, anchor);
    } else if (input.ctrl) {
        // Only the sign of the wheel counts once it passes the threshold, so a large turn zooms no
        // further than a small one in a single call.
        if (std::abs(dy) > 0.1f) {
            zoom_at(state, l.grid, dy > 0.0f ? kWheelZoomIn : kWheelZoomOut, anchor);
        }
    } else if (input.shift) {
        store_finite(state.scroll_x, state.scroll_x - kShiftScroll * dy - kShiftScroll * dx, 0.0f);
    } else {
        store_finite(state.scroll_y, state.scroll_y - dy, 0.0f, max_scroll_y(h));
        store_finite(state.scroll_x, state.scroll_x - kHorizontalWheel * dx, 0.0f);
    }
    return false;
}

}  // namespace velmora::piano_roll
