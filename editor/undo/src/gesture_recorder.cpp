#include "velmora/undo/gesture_recorder.hpp"

#include <utility>

#include "velmora/score/document.hpp"

namespace velmora::undo {

void GestureRecorder::before_roll(const Snapshot& current, bool primary_pressed,
                                  bool inline_editor_open) {
    if (!gesture_active_ && primary_pressed) {
        press_ = current;
    }
    frame_before_ = inline_editor_open ? current : nullptr;
}

GestureFrame GestureRecorder::after_roll(const Snapshot& current, bool gesture_running,
                                         bool changed, bool primary_released, UndoStack& stack) {
    GestureFrame frame;
    Snapshot frame_before = std::exchange(frame_before_, nullptr);
    if (gesture_running) {
        if (!gesture_active_) {
            if (press_) {
                stack.set_pending(press_);
            }
            gesture_active_ = true;
        }
        return frame;
    }
    if (gesture_active_) {
        frame.recorded = stack.commit_pending(*current);
        frame.gesture_ended = true;
        gesture_active_ = false;
        press_.reset();
        return frame;
    }
    if (changed) {
        // A click edits with its press snapshot; a keyboard commit of the
        // inline editor comes without a press, so it takes the frame's own.
        // A click that reported a change yet left the document as it was
        // is no step, and leaves the redo list.
        Snapshot before = press_ ? std::exchange(press_, nullptr) : std::move(frame_before);
        if (before && before != current && !score::same_values(*before, *current)) {
            stack.push(std::move(before));
            frame.recorded = true;
        }
        return frame;
    }
    if (primary_released) {
        press_.reset();
    }
    return frame;
}

bool GestureRecorder::end_gesture(const Snapshot& current, UndoStack& stack) {
    press_.reset();
    if (!std::exchange(gesture_active_, false)) {
        return false;
    }
    return stack.commit_pending(*current);
}

void GestureRecorder::reset() {
    press_.reset();
    frame_before_.reset();
    gesture_active_ = false;
}

}  // namespace velmora::undo
