/*
 * Names the phone boundary in focus, with a running timing drag taking precedence over the
 * selected boundary.
 */
#include "velmora/piano_roll/focused_timing_node.hpp"

#include <variant>

namespace velmora::piano_roll {

std::optional<sinsy::apply_scope::PhoneTarget> focused_timing_node(const PianoRollState& state) {
    if (state.drag) {
        // Other kinds of drag fall through to the selection.
        if (const auto* shift = std::get_if<drag::TimingShift>(&*state.drag)) {
            return sinsy::apply_scope::PhoneTarget{shift->note_id, shift->phone_index};
        }
    }
    return state.selected_boundary;
}

}  // namespace velmora::piano_roll
