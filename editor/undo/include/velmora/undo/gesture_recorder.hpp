#pragma once

#include "velmora/undo/undo_stack.hpp"

namespace velmora::undo {

// What one frame's after_roll did.
struct GestureFrame {
    bool recorded = false;       // an undo entry was added
    bool gesture_ended = false;  // a drag that was running ended on this frame
};

// Turns the piano roll's press, drag and release into at most one undo step
// per gesture. The central panel calls before_roll and after_roll around the
// piano roll on every frame; New and Open call reset.
class GestureRecorder {
  public:
    // Before the piano roll: a press outside a gesture keeps the document as
    // the press snapshot. While the inline lyric editor is open the frame's
    // document is kept as well, so that an edit committed from the keyboard,
    // which comes without a press, still gets its step.
    void before_roll(const Snapshot& current, bool primary_pressed, bool inline_editor_open);

    // After the piano roll: the first dragging frame hands the press snapshot
    // to the stack as pending; the end of the drag commits it; a change
    // outside a gesture pushes the press snapshot, else the frame's kept
    // document, unless `current` holds the same values; a release outside a
    // gesture drops the press snapshot.
    GestureFrame after_roll(const Snapshot& current, bool gesture_running, bool changed,
                            bool primary_released, UndoStack& stack);

    // Ends a running gesture before its release (an Undo pressed during a
    // drag): its step is committed as the document `current` stands, as its
    // release would. Whether an entry was added.
    bool end_gesture(const Snapshot& current, UndoStack& stack);

    // Releases the press snapshot and ends any gesture mark.
    void reset();

    [[nodiscard]] bool gesture_active() const { return gesture_active_; }
    [[nodiscard]] const Snapshot& press_snapshot() const { return press_; }

  private:
    Snapshot press_;
    Snapshot frame_before_;  // only while the inline editor is open
    bool gesture_active_ = false;
};

}  // namespace velmora::undo
