/*
 * Records the span and key of each selected note in two parallel lists, in the selection's order.
 */
#include "velmora/piano_roll/move_start.hpp"

namespace velmora::piano_roll {

MoveStartPositions move_start_positions(const std::set<score::NoteId>& selection,
                                        const score::ScoreDocument& document) {
    MoveStartPositions out;
    out.spans.reserve(selection.size());
    out.keys.reserve(selection.size());
    for (const score::NoteId id : selection) {
        // An id without a note is left out of both lists, so equal indices still mean the same
        // note.
        if (const score::Note* n = document.note(id)) {
            out.spans.push_back(score::MovedNote{id, n->start_tick, n->end_tick});
            out.keys.push_back(n->midi);
        }
    }
    return out;
}

}  // namespace velmora::piano_roll
