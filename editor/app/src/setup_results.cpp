// The setup wizard's jobs: a voice model or a runtime installed, and the
// first inference passed.

#include <algorithm>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "result_rows.hpp"
#include "velmora/base/fs.hpp"
#include "velmora/models/model_folder.hpp"

namespace velmora::app {

// An install counts as complete only if every entry of kModelParts is among the installed parts. A
// partial one is not assigned to a voice and ends the progress as failed, yet the setup host is
// told of it too.
void VelmoraApp::ResultRows::apply(VelmoraApp& app, const workers::ModelInstalled& result,
                                   const Origin& /*origin*/) {
    const models::ModelInstallOutcome& outcome = result.outcome;
    const bool complete = std::ranges::all_of(models::kModelParts, [&](models::ModelPart part) {
        return std::ranges::find(outcome.installed_parts, part) != outcome.installed_parts.end();
    });
    if (complete) {
        if (outcome.assign_channel) {
            app.assign_model(*outcome.assign_channel, outcome.model_id, outcome.name,
                             outcome.installed_path);
        }
        // With the wizard open, onboarding stays unseen here; the first inference that passes
        // marks it.
        if (!app.panels.show_setup) {
            app.settings.onboarding_seen = true;
            app.panels.show_casts = false;
        }
    }
    // Set before the progress ends, because a failed one shows this same text.
    app.status =
        fmt::format("Installed {} · {} ONNX parts", outcome.name, outcome.installed_parts.size());
    const auto now = app.services_.platform.clock.steady_now();
    if (complete) {
        app.render_progress.finish(fmt::format("{} model ready", outcome.name), now);
    } else {
        // A voice that cannot sing is not reported ready.
        app.render_progress.fail(app.status, now);
    }
    setup_host(app).model_installed(outcome);
}

void VelmoraApp::ResultRows::apply(VelmoraApp& app, const workers::RuntimeInstalled& result,
                                   const Origin& /*origin*/) {
    const runtime::install::RuntimeInstallOutcome& outcome = result.outcome;
    // The new runtime is made active before the engine restart is queued below.
    app.settings.active_runtime = outcome.id;
    // Previews waiting for the old runtime go; a waiting bake stays.
    app.jobs.io.cancel_waiting_previews();
    // Follows the cancellation, so the in-flight state is worked out from what is left in the
    // queue.
    app.recompute_preview_in_flight();
    app.render_progress.finish(fmt::format("{} {} installed", outcome.id, outcome.version),
                               app.services_.platform.clock.steady_now());
    app.status = "ONNX Runtime ready at " + base::path_text(outcome.library);
    // The install itself stands even if the restart is refused: only the status line changes,
    // replacing the ready text with the reason.
    if (auto restarted = app.queue_job(workers::RestartEngine{}, app.repaint_); !restarted) {
        app.status = "ONNX Runtime installed, but the engine could not restart: " +
                     workers::submit_error_text(restarted.error());
    }
    // Plan mode asks for no engine preview. In the other modes the request takes the next
    // generation, so 7 becomes 8.
    if (app.editor_mode != foundation::EditorMode::Plan) {
        app.schedule_engine_preview(app.previews.preview_generation + 1);
    }
    setup_host(app).runtime_installed(outcome);
}

// Closes the wizard and drops its old error before the host hears of the pass. The frame and
// sample counts serve the status line and the host.
void VelmoraApp::ResultRows::apply(VelmoraApp& app, workers::FirstRunPassed result,
                                   const Origin& /*origin*/) {
    app.settings.onboarding_seen = true;
    app.panels.show_setup = false;
    app.panels.setup.error.reset();
    app.status = fmt::format("Setup complete · first inference passed ({} frames, {} samples)",
                             result.frames, result.samples);
    app.render_progress.finish("first inference passed · nothing saved",
                               app.services_.platform.clock.steady_now());
    setup_host(app).first_inference_passed(result.frames, result.samples);
}

}  // namespace velmora::app
