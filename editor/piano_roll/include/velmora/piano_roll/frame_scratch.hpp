#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "velmora/foundation/rect.hpp"

#include "velmora/piano_roll/f0_paths.hpp"
#include "velmora/piano_roll/phone_bar.hpp"
#include "velmora/piano_roll/phone_owner_index.hpp"
#include "velmora/piano_roll/timing_boundary.hpp"
#include "velmora/piano_roll/timing_lanes.hpp"

namespace velmora::piano_roll {

// Buffers the frame reuses, kept with the view state so that their capacity
// carries over from frame to frame. No frame reads what an earlier one left.
struct FrameScratch {
    std::vector<std::uint32_t> slur_marks;  // note indices
    PhoneOwnerIndex owners;                 // when the caller hands in none
    std::vector<LabelPlace> phone_labels;   // the PHONES lane's, texts into the events
    F0Paths f0;
    std::vector<const sinsy::PhoneEvent*> bridge_candidates;
    std::vector<std::pair<ImVec2, ImVec2>> dashes;
    std::vector<TimingBoundary> boundaries;  // Timing mode's, texts into the events
    TimingLanes timing_lanes;                // when the caller hands in none
};

}  // namespace velmora::piano_roll
