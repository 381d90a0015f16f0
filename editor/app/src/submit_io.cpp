/*
 * Hands jobs to the background lanes, keeping each accepted job's kind under its task id.
 */
#include <string>

#include "any_lane_running.hpp"
#include "velmora/app/velmora_app.hpp"

namespace velmora::app {

std::expected<workers::TaskId, workers::SubmitError> VelmoraApp::queue_job(
    workers::IoJob job, workers::RepaintHandle repaint) {
    // Read before the job is moved away on the next line.
    const workers::JobKind kind = workers::job_kind(job);
    auto submitted = jobs.io.submit_job(std::move(job), std::move(repaint));
    if (submitted) {
        polling.record_kind(*submitted, kind);
    }
    return submitted;
}

std::optional<workers::TaskId> VelmoraApp::submit_io(workers::IoJob job, std::string_view label) {
    // Asked before the submit, so the new job cannot count itself as the one it waits behind.
    const bool busy = any_lane_running(jobs.io);
    auto submitted = queue_job(std::move(job), repaint_);
    if (!submitted) {
        status = "Background worker unavailable";
        return std::nullopt;
    }
    status = busy ? "Queued · " + std::string(label) : std::string(label);
    return *submitted;
}

}  // namespace velmora::app
