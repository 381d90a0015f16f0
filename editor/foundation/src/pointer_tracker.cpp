/*
 * Turns pointer samples into presses, clicks and drags for one widget. Each update compares the
 * sample with the state kept from earlier ones, so samples must arrive in order. A press that
 * starts over the widget captures the button until its release, and the travel in between decides
 * between click and drag.
 */
#include "velmora/foundation/pointer_tracker.hpp"

#include <cmath>

namespace velmora::foundation {

namespace {

bool finite(ImVec2 p) {
    return std::isfinite(p.x) && std::isfinite(p.y);
}

// Compares squares and excludes the limit itself: a move of (3, 4) is not beyond a travel of 5.
bool beyond(ImVec2 from, ImVec2 to, float travel) {
    const float dx = to.x - from.x;
    const float dy = to.y - from.y;
    return dx * dx + dy * dy > travel * travel;
}

}  // namespace

bool PointerTracker::press_edge(Button& button, bool down, const PointerSample& sample,
                                ImVec2 pointer) {
    const bool pressed = down && !button.down;
    button.down = down;
    if (pressed) {
        // Capture is decided only at the press, so a button pressed elsewhere and moved onto the
        // widget stays ignored.
        button.captured = sample.hovered;
        button.travelled = false;
        if (button.captured) {
            button.press = pointer;
        }
    }
    return pressed && button.captured;
}

PointerResponse PointerTracker::update(const Rect& rect, const PointerSample& sample,
                                       float click_travel) {
    // A position that is not finite keeps the last good one, so a drag does not jump.
    if (finite(sample.pointer)) {
        pointer_ = sample.pointer;
    }
    PointerResponse r;
    r.rect = rect;
    r.hovered = sample.hovered;
    r.pointer_pos = pointer_;

    const bool was_captured = primary_.captured;
    const bool was_dragging = was_captured && primary_.travelled;
    r.pressed = press_edge(primary_, sample.primary_down, sample, pointer_);
    if (r.pressed) {
        press_count_ = sample.press_count;
    }
    if (primary_.captured && sample.primary_down) {
        // Once set, travelled lasts until the next press or release_primary: moving back to the
        // start does not make a click again.
        if (!primary_.travelled && beyond(primary_.press, pointer_, click_travel)) {
            primary_.travelled = true;
            r.drag_started = true;
        }
        r.dragged = primary_.travelled;
    } else if (was_captured && !sample.primary_down) {
        if (was_dragging) {
            // A drag ends wherever the pointer is, while a click needs it still over the widget.
            r.drag_stopped = true;
        } else if (sample.hovered) {
            r.clicked = true;
            // Uses the count stored at the press; a third press in a row gives a plain click.
            r.double_clicked = press_count_ == 2;
        }
        primary_.captured = false;
    }
    r.press_pos = primary_.press;

    const bool secondary_captured = secondary_.captured;
    (void)press_edge(secondary_, sample.secondary_down, sample, pointer_);
    if (secondary_.captured && sample.secondary_down) {
        // The secondary button reports clicks only, but travel still rules them out.
        secondary_.travelled =
            secondary_.travelled || beyond(secondary_.press, pointer_, click_travel);
    } else if (secondary_captured && !sample.secondary_down) {
        r.secondary_clicked = !secondary_.travelled && sample.hovered;
        secondary_.captured = false;
    }
    return r;
}

// Ends the press without a click or drag_stopped. The down flag stays, so a button still held does
// not count as a new press.
void PointerTracker::release_primary() {
    primary_.captured = false;
    primary_.travelled = false;
}

}  // namespace velmora::foundation
