#pragma once

#include <cstdint>
#include <vector>

#include "velmora/piano_roll/phone_owner_index.hpp"

namespace velmora::piano_roll {

// Buffers the frame reuses, kept with the view state so that their capacity
// carries over from frame to frame. No frame reads what an earlier one left.
struct FrameScratch {
    std::vector<std::uint32_t> slur_marks;  // note indices
    PhoneOwnerIndex owners;                 // when the caller hands in none
};

}  // namespace velmora::piano_roll
