/*
 * Gathers pointers to one channel's notes and sorts them into slot order; they point into the
 * caller's vector, so they last only while it stays unchanged.
 */
#include "channel_order.hpp"

#include "velmora/score/orderings.hpp"

namespace velmora::sinsy {

std::vector<const score::Note*> channel_order(const std::vector<score::Note>& notes,
                                              score::MidiChannel channel) {
    std::vector<const score::Note*> order;
    for (const score::Note& n : notes) {
        if (n.channel == channel) {
            order.push_back(&n);
        }
    }
    score::sort_note_refs_by_slot(order);
    return order;
}

}  // namespace velmora::sinsy
