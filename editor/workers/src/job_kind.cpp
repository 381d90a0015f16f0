/*
 * Maps task lanes to fixed texts; the views point at string literals, so they never dangle.
 */
#include "velmora/workers/job_kind.hpp"

namespace velmora::workers {

std::string_view lane_name(TaskLane lane) {
    switch (lane) {
        case TaskLane::Filesystem:
            return "Filesystem";
        case TaskLane::Engine:
            return "Engine";
        case TaskLane::Install:
            return "Install";
    }
    // Reached only by a value outside the enumerators above.
    return "Filesystem";
}

std::string_view lane_thread_name(TaskLane lane) {
    switch (lane) {
        case TaskLane::Filesystem:
            return "velmora-fs";
        case TaskLane::Engine:
            return "velmora-engine";
        case TaskLane::Install:
            // At 15 characters, this is the longest thread name Linux accepts.
            return "velmora-install";
    }
    return "velmora-fs";
}

}  // namespace velmora::workers
