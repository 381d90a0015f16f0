/*
 * Keeps each control gesture to one pushed step by remembering in stepped_ the control that
 * already has its step.
 */
#include "velmora/undo/control_steps.hpp"

#include <utility>

#include "velmora/score/document.hpp"

namespace velmora::undo {

bool ControlSteps::due(std::uint32_t control) const {
    return control == 0 || control != stepped_;
}

void ControlSteps::record(UndoStack& stack, std::uint32_t control, Snapshot before) {
    if (!due(control)) {
        return;
    }
    stack.push(std::move(before));
    // Control 0 stores 0 here, ending any other running gesture: changes by 7, 0, 7 within one
    // frame push three times.
    stepped_ = control;
}

bool ControlSteps::record(UndoStack& stack, std::uint32_t control, Snapshot before,
                          const score::ScoreDocument& after) {
    if (before.get() == &after || score::same_values(*before, after)) {
        return false;
    }
    record(stack, control, std::move(before));
    return true;
}

void ControlSteps::end_frame(std::uint32_t active) {
    if (active != stepped_) {
        stepped_ = 0;
    }
}

}  // namespace velmora::undo
