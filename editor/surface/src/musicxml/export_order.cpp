/*
 * Lists notes in time order as pointers into the caller's storage, which must outlive the list;
 * the notes themselves aren't moved.
 */
#include "velmora/surface/musicxml/export_order.hpp"

#include "velmora/score/orderings.hpp"

namespace velmora::surface::musicxml {

std::vector<const score::Note*> export_order(std::span<const score::Note> notes) {
    std::vector<const score::Note*> order;
    order.reserve(notes.size());
    for (const score::Note& note : notes) {
        order.push_back(&note);
    }
    score::sort_note_refs_by_time(order);
    return order;
}

}  // namespace velmora::surface::musicxml
