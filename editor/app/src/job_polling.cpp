/*
 * Connects JobPoller to the app: poll_io lends it the visible state to write to and passes its
 * results to handle_io_result.
 */
#include <utility>

#include "velmora/app/velmora_app.hpp"

namespace velmora::app {

void VelmoraApp::poll_io() {
    const PollTargets targets{
        .status = status,
        .render_progress = render_progress,
        .bake_status = previews.bake_status,
        .repaint = repaint_,
        .settings_save = &settings_save,
    };
    polling.poll(
        jobs.io, targets,
        [this](workers::IoResult result, const ResultOrigin& origin) {
            handle_io_result(std::move(result), origin);
        },
        services_.platform.clock.steady_now());
}

// Read afresh from the jobs rather than counted up and down, so the flag cannot drift.
void VelmoraApp::recompute_preview_in_flight() {
    previews.preview_in_flight = jobs.io.has_preview_tasks();
}

bool VelmoraApp::cancel_task(workers::TaskId task) {
    return polling.cancel_task(jobs.io, task);
}

}  // namespace velmora::app
