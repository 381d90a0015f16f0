// Jobs that were cancelled or failed: the status line, the render progress,
// the bake band and the wizard's share.

#include <string>
#include <utility>

#include "result_rows.hpp"

namespace velmora::app {
using render_data::BakePhase;

namespace {

// A failure of a save, open or export stays in sight.
void keep_in_sight(VelmoraApp& app, const ResultOrigin& origin, const std::string& message) {
    if (origin.kind) {
        if (const auto topic = main_window::failure_topic(*origin.kind)) {
            app.failures.fail(*topic, message);
        }
    }
}

}  // namespace

void VelmoraApp::ResultRows::apply(VelmoraApp& app, workers::Cancelled /*result*/,
                                   const Origin& origin) {
    app.recompute_preview_in_flight();
    end_bake(app.previews.bake_status, BakePhase::Cancelled);
    app.run_pending_after_save = false;
    app.status = "Cancelled";
    // Only the wizard's own jobs touch its queue: a dismissed dialog does not.
    if (const auto job = setup_job(origin)) {
        setup_host(app).job_cancelled(*job);
    }
    if (app.render_progress.active) {
        app.render_progress.fail("cancelled", app.services_.platform.clock.steady_now());
    }
}

void VelmoraApp::ResultRows::apply(VelmoraApp& app, const workers::Failed& result,
                                   const Origin& origin) {
    const auto now = app.services_.platform.clock.steady_now();
    if (origin.kind == workers::JobKind::SaveSettings) {
        // A run of identical save failures is shown once, then only counted.
        const settings::SaveFailureReport report = app.settings_save.failed(result.message, now);
        if (report.repeated) {
            app.render_progress.push_target(settings::RenderLogLevel::Warn, std::nullopt,
                                            *report.repeated, now);
        }
        if (!report.report) {
            // A repeat is only counted: the run it showed ends on the
            // failure, whose notice stays as it was.
            app.recompute_preview_in_flight();
            if (app.polling.state.tracked_task == origin.task) {
                app.render_progress.fail_again(result.message, now);
            }
            return;
        }
    }
    app.recompute_preview_in_flight();
    app.run_pending_after_save = false;
    end_bake(app.previews.bake_status, BakePhase::Failed);
    app.render_progress.fail(result.message, now);
    app.status = result.message;
    keep_in_sight(app, origin, result.message);
    if (const auto job = setup_job(origin)) {
        setup_host(app).job_failed(*job, result.message);
    }
}

void VelmoraApp::ResultRows::apply(VelmoraApp& app, workers::EngineFailed result,
                                   const Origin& origin) {
    using studio::FailureCode;
    const auto now = app.services_.platform.clock.steady_now();
    app.recompute_preview_in_flight();
    end_bake(app.previews.bake_status,
             result.code == FailureCode::Cancelled ? BakePhase::Cancelled : BakePhase::Failed);
    if (result.code == FailureCode::StaleRevision) {
        app.edit.plan_preview_stale = true;
        app.edit.sound_stale = true;
        app.render_progress.fail(result.message, now);
        app.status = "Project changed during render: " + result.message;
    } else if (result.code == FailureCode::Cancelled) {
        app.render_progress.finish("cancelled", now);
        app.status = "Cancelled";
    } else {
        app.render_progress.fail(result.message, now);
        keep_in_sight(app, origin, result.message);
        app.status = std::move(result.message);
    }
}

}  // namespace velmora::app
