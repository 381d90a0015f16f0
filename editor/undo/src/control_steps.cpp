#include "velmora/undo/control_steps.hpp"

#include <utility>

namespace velmora::undo {

bool ControlSteps::due(std::uint32_t control) const {
    return control == 0 || control != stepped_;
}

void ControlSteps::record(UndoStack& stack, std::uint32_t control, Snapshot before) {
    if (!due(control)) {
        return;
    }
    stack.push(std::move(before));
    stepped_ = control;
}

void ControlSteps::end_frame(std::uint32_t active) {
    if (active != stepped_) {
        stepped_ = 0;
    }
}

}  // namespace velmora::undo
