#include <string>

#include "velmora/app/velmora_app.hpp"

namespace velmora::app {
namespace {

// Busy means running: waiting jobs alone leave the lanes idle.
bool any_lane_running(const IoWorker& io) {
    for (const workers::TaskLane lane :
         {workers::TaskLane::Filesystem, workers::TaskLane::Engine, workers::TaskLane::Install}) {
        if (!io.lane_of(lane).idle()) {
            return true;
        }
    }
    return false;
}

}  // namespace

std::optional<workers::TaskId> VelmoraApp::submit_io(workers::IoJob job, std::string_view label) {
    const bool busy = any_lane_running(jobs.io);
    auto submitted = jobs.io.submit_job(std::move(job), repaint_);
    if (!submitted) {
        status = "Background worker unavailable";
        return std::nullopt;
    }
    status = busy ? "Queued · " + std::string(label) : std::string(label);
    return *submitted;
}

}  // namespace velmora::app
