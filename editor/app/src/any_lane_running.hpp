#pragma once

#include "velmora/app/job_fields.hpp"

namespace velmora::app {

// Busy means running: waiting jobs alone leave the lanes idle.
[[nodiscard]] inline bool any_lane_running(const IoWorker& io) {
    for (const workers::TaskLane lane :
         {workers::TaskLane::Filesystem, workers::TaskLane::Engine, workers::TaskLane::Install}) {
        if (!io.lane_of(lane).idle()) {
            return true;
        }
    }
    return false;
}

}  // namespace velmora::app
