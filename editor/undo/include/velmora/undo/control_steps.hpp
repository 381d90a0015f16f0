#pragma once

#include <cstdint>

#include "velmora/undo/undo_stack.hpp"

namespace velmora::undo {

// One undo step per gesture for the controls that edit the document in
// place (a number field, a fader, a knob, a button, a text field, a menu
// entry). A gesture is the run of frames in which one control stays active:
// a drag, a typed value, a rename from its first keystroke until the field
// is left, a click. Its first change pushes the document as it stood before
// that change; its later changes push nothing. Controls are named by the
// toolkit's item id; 0 is none, so a change made with no control named is a
// step of its own. UI thread only.
class ControlSteps {
  public:
    // Whether a change made now by `control` still needs its step.
    [[nodiscard]] bool due(std::uint32_t control) const;
    // A change made now by `control`: `before` is pushed when the gesture
    // has no step yet.
    void record(UndoStack& stack, std::uint32_t control, Snapshot before);
    // A change `control` has made, leaving `after`: as above, except that
    // when `after` holds the same values as `before` (`score::same_values`)
    // nothing is pushed, the redo list stays, and the gesture still has no
    // step. Whether the document changed.
    bool record(UndoStack& stack, std::uint32_t control, Snapshot before,
                const score::ScoreDocument& after);
    // Once per frame, after every control drew, with the control active
    // then: a gesture whose control is no longer active has ended.
    void end_frame(std::uint32_t active);
    // Ends the running gesture with its step as it stands: a later change
    // by the same control is a step of its own.
    void end_gesture() { stepped_ = 0; }

  private:
    std::uint32_t stepped_ = 0;  // the control whose running gesture has its step
};

}  // namespace velmora::undo
