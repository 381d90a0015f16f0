#pragma once

#include <cstdint>

namespace velmora::foundation {

// The toolkit id of the control whose gesture runs, for one undo step per
// gesture (`undo::ControlSteps`): the item active now, else the one that was
// active as the frame began (a click or a drag ends on the frame its item
// lets go, and that frame's change is still its own); 0 for none.
[[nodiscard]] std::uint32_t gesture_control();

// The toolkit id of the item active now; 0 for none.
[[nodiscard]] std::uint32_t active_control();

// Lets go of the item active now, as a release of the pointer would: a drag
// stops following the pointer until the next press. Nothing without a
// toolkit context.
void release_active_control();

}  // namespace velmora::foundation
