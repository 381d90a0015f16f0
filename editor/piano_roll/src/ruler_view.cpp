// The ruler strip's interaction: seeking by click and drag, and the tempo
// anchors.

#include <variant>

#include "roll_edit.hpp"

namespace velmora::piano_roll {

void handle_ruler(RollFrame& f) {
    const PianoRollState& s = f.params.state;
    const bool seeking = s.drag && std::holds_alternative<drag::Seek>(*s.drag);
    f.ruler_has_pointer = seeking || (f.pointer && f.layout.ruler.contains(*f.pointer));
}

}  // namespace velmora::piano_roll
