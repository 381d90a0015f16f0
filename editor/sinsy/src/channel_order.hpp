#pragma once

#include <vector>

#include "velmora/score/note.hpp"

namespace velmora::sinsy {

// The notes of one channel in channel order: by (start tick, id), notes equal
// in both kept in document order.
std::vector<const score::Note*> channel_order(const std::vector<score::Note>& notes,
                                              score::MidiChannel channel);

}  // namespace velmora::sinsy
