#pragma once

#include <optional>

#include "velmora/piano_roll/piano_roll_state.hpp"
#include "velmora/sinsy/apply_scope.hpp"

namespace velmora::piano_roll {

// The timing boundary in focus, for the action bar and the debug panel: the
// running boundary drag's, else the selected one.
[[nodiscard]] std::optional<sinsy::apply_scope::PhoneTarget> focused_timing_node(
    const PianoRollState& state);

}  // namespace velmora::piano_roll
