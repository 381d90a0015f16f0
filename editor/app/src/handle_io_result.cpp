/*
 * Routes each finished job's result to the ResultRows::apply overload for its type, then drops the
 * job's bookkeeping and asks for a repaint. The helpers are steps that such overloads share:
 * postponing a result while the engine is busy, resetting playback, taking over baked stems,
 * closing a bake status, and linking a job to the setup wizard.
 */
#include <utility>
#include <variant>

#include "result_rows.hpp"
#include "velmora/app/track_ids.hpp"
#include "velmora/models/model_catalog.hpp"
#include "velmora/runtime/runtime_catalog.hpp"

namespace velmora::app {

void VelmoraApp::handle_io_result(workers::IoResult result, const ResultOrigin& origin) {
    std::visit(
        [&](auto&& row) { ResultRows::apply(*this, std::forward<decltype(row)>(row), origin); },
        std::move(result));
    // The document a job was handed is measured against once, here or above.
    jobs.documents.erase(origin.task);
    jobs.reference_imports.erase(origin.task);
    repaint_->request_repaint();
}

// Returns true when the result has been taken: it is moved into polling, and JobPoller::poll hands
// it to the sink once the engine lane is idle with nothing waiting. The caller must then leave
// result alone. On false it is untouched and can be applied now.
bool VelmoraApp::ResultRows::defer_while_engine_busy(VelmoraApp& app, workers::IoResult& result,
                                                     const Origin& origin,
                                                     std::string_view waiting) {
    const auto& engine = app.jobs.io.lane_of(workers::TaskLane::Engine);
    if (engine.idle() && engine.waiting().size() == 0) {
        return false;
    }
    // No engine result computed for the old document may land after the new one.
    app.jobs.io.cancel_pending_engine();
    app.polling.defer(std::move(result), origin);
    app.status = std::string(waiting);
    return true;
}

void VelmoraApp::ResultRows::stop_transport(VelmoraApp& app) {
    app.transport.playing = false;
    app.transport.play_anchor.reset();
    app.transport.playhead_tick = 0.0;
}

void VelmoraApp::ResultRows::take_stems(VelmoraApp& app, workers::StemsBaked& baked) {
    if (baked.f0) {
        // A curve that names no track is credited to the active voice.
        std::string track = baked.f0_track ? std::move(*baked.f0_track)
                                           : voice_track_id(app.document->active_channel);
        app.publish_f0_vis_buf(std::move(track), std::move(*baked.f0));
    }
    // A bake that brought no curve for the tracked voice has ended all the same.
    end_bake(app.previews.bake_status, render_data::BakePhase::Ready);
    app.transport.audition_tracks = std::move(baked.stems);
    app.transport.held_stems = std::move(baked.held);
    app.transport.named_rows = std::move(baked.named_rows);
    app.transport.reference_mixes = std::move(baked.reference_mixes);
    app.send_audition_tracks();
    app.publish_audition_mix_params();
}

void VelmoraApp::ResultRows::end_bake(std::optional<render_data::BakeStatus>& bake,
                                      render_data::BakePhase phase) {
    using render_data::BakePhase;
    // Only a bake still queued or baking is closed, so a Ready status set by publish_f0_vis_buf
    // keeps its phase when a cancel or failure comes in later.
    if (bake && (bake->phase == BakePhase::Queued || bake->phase == BakePhase::Baking)) {
        bake->phase = phase;
        bake->phrase.reset();
    }
}

setup::SetupHost VelmoraApp::ResultRows::setup_host(VelmoraApp& app) {
    return setup::SetupHost(app.panels.setup, app.settings, app.status, app.panels.show_setup,
                            app.setup_submitter(), models::catalog(), runtime::catalog::catalog());
}

// Empty for a job outside the wizard, so callers leave the wizard's queue alone. A result of
// unknown kind counts as outside too.
std::optional<setup::FinishedJob> VelmoraApp::ResultRows::setup_job(const Origin& origin) {
    if (!origin.kind) {
        return std::nullopt;
    }
    switch (*origin.kind) {
        case workers::JobKind::InstallModel:
            return setup::FinishedJob::InstallModel;
        case workers::JobKind::InstallRuntime:
            return setup::FinishedJob::InstallRuntime;
        case workers::JobKind::FirstRunInference:
            return setup::FinishedJob::Other;
        default:
            return std::nullopt;
    }
}

}  // namespace velmora::app
