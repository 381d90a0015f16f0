/*
 * Builds the selection box from a press and a pointer position, tells a click from a drag, and
 * adds the notes a box touches to a selection. `select_in_box` compares against the box's min and
 * max corners, so it needs them in order, as `box_between` returns them.
 */
#include "velmora/piano_roll/box_select.hpp"

#include <algorithm>
#include <cmath>

namespace velmora::piano_roll {

foundation::Rect box_between(ImVec2 a, ImVec2 b) {
    return foundation::Rect{ImVec2(std::min(a.x, b.x), std::min(a.y, b.y)),
                            ImVec2(std::max(a.x, b.x), std::max(a.y, b.y))};
}

// Both axes must stay under the limit: a long, flat drag is still a box.
bool box_is_click(ImVec2 press, ImVec2 pointer) {
    return std::abs(pointer.x - press.x) < kBoxClickSize &&
           std::abs(pointer.y - press.y) < kBoxClickSize;
}

// Only inserts: notes already selected stay so, and a caller wanting a fresh selection clears the
// set first.
void select_in_box(const score::ScoreDocument& document, const Mapping& map,
                   const foundation::Rect& box, bool all_channels,
                   std::set<score::NoteId>& selection) {
    const score::MidiChannel active = score::MidiChannel::make(document.active_channel.value);
    for (const score::Note& n : document.notes) {
        if (n.channel != active && !all_channels) {
            continue;
        }
        const float top = map.key_top(n.midi);
        // The comparisons include the edges, so a note ending exactly at the box's left side
        // counts, and partial overlap is enough.
        const bool touches = map.x(n.start_tick) <= box.max.x && map.x(n.end_tick) >= box.min.x &&
                             top <= box.max.y && top + kRowHeight >= box.min.y;
        if (touches) {
            selection.insert(n.id);
        }
    }
}

}  // namespace velmora::piano_roll
