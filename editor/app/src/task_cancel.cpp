/*
 * True as soon as the filesystem, engine or install lane has a cancel counter other than zero.
 */
#include "velmora/app/velmora_app.hpp"

namespace velmora::app {

bool VelmoraApp::cancel_raised() {
    for (const workers::TaskLane lane :
         {workers::TaskLane::Filesystem, workers::TaskLane::Engine, workers::TaskLane::Install}) {
        if (jobs.io.lane_of(lane).cancel_counter().load() != 0) {
            return true;
        }
    }
    return false;
}

}  // namespace velmora::app
