#pragma once

#include <cstddef>
#include <utility>
#include <vector>

#include "velmora/foundation/rect.hpp"

namespace velmora::piano_roll {

// The curve to stroke: runs of points, and the dashed bridges between them.
// Its buffers keep their capacity from frame to frame.
struct F0Paths {
    std::vector<ImVec2> points;
    std::vector<std::size_t> run_ends;  // one past each run's last point
    std::vector<std::pair<ImVec2, ImVec2>> bridges;

    void clear() {
        points.clear();
        run_ends.clear();
        bridges.clear();
    }
};

}  // namespace velmora::piano_roll
