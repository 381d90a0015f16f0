/*
 * Runs the Plugins window for a frame and carries out what it reports. Warnings go to the render
 * log, a requested rescan is queued as a job, and a changed set of plugins refreshes the language
 * engine and the pitch previews at once through plugin_change_refresh.
 */
#include <string>

#include "velmora/app/velmora_app.hpp"
#include "velmora/paths/app_paths.hpp"
#include "velmora/plugins_dialog/update_service.hpp"
#include "velmora/shell/plugins.hpp"
#include "velmora/workers/task_coordinator.hpp"

namespace velmora::app {

void VelmoraApp::plugin_change_refresh(const paths::AppPaths& paths) {
    reload_language_engine(paths);
    // Outside Plan mode a pitch refresh is scheduled; in Plan mode the previews are just marked.
    if (editor_mode != foundation::EditorMode::Plan) {
        schedule_pitch_fx_refresh();
    } else {
        // Assigned rather than raised: without an f0 curve to show, the mark is cleared.
        previews.pitch_vis_stale = previews.f0_vis.has_value();
        edit.sound_stale = true;
    }
}

void VelmoraApp::plugins_window_frame() {
    if (!frame.show_plugins) {
        return;
    }
    const paths::AppPaths paths = paths::AppPaths::discover();
    const shell::PluginsWindowInputs inputs{.paths = paths,
                                            .hook_timings = render_progress.hook_timings,
                                            .service = plugins_dialog::live_update_service(),
                                            .launcher = services_.platform.launcher};
    const plugins_dialog::PluginsFrame outcome =
        shell::show_plugins_window(frame.show_plugins, panels.plugins_ui, inputs);
    // One time stamp for all the warnings of this frame.
    const auto now = services_.platform.clock.steady_now();
    for (const std::string& line : outcome.warnings) {
        render_progress.push_target(settings::RenderLogLevel::Warn, std::nullopt, line, now);
    }
    if (outcome.reload_requested) {
        // A job that cannot be queued leaves its reason in the status text, and the frame carries
        // on.
        if (auto submitted = queue_job(workers::RescanPlugins{paths}, repaint_); !submitted) {
            status = workers::submit_error_text(submitted.error());
        }
    }
    // Independent of the rescan: both can happen in one frame, and this refresh does not wait for
    // the queued job.
    if (outcome.plugins_changed) {
        plugin_change_refresh(paths);
    }
}

}  // namespace velmora::app
