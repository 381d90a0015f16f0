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
    // Once per frame, after every control drew, with the control active
    // then: a gesture whose control is no longer active has ended.
    void end_frame(std::uint32_t active);

  private:
    std::uint32_t stepped_ = 0;  // the control whose running gesture has its step
};

}  // namespace velmora::undo
