#include <chrono>
#include <filesystem>
#include <optional>

#include "any_lane_running.hpp"
#include "reset_bake_status.hpp"
#include "velmora/app/velmora_app.hpp"
#include "voice_channels.hpp"

namespace velmora::app {
namespace {

using Deadline = std::optional<std::chrono::steady_clock::time_point>;

// How often a passed timing deadline looks again for the phone plan.
constexpr std::chrono::milliseconds plan_retry{50};

}  // namespace

void VelmoraApp::fire_preview_deadlines(std::chrono::steady_clock::time_point now) {
    const bool timing = previews.timing_deadline.has_value();
    Deadline& deadline = timing ? previews.timing_deadline : previews.pitch_deadline;
    if (!deadline) {
        return;
    }
    if (now < *deadline) {
        repaint_->request_repaint_after(*deadline - now);
        return;
    }
    // A voice without notes, active since the request, has nothing to
    // preview: its plan is a lone rest.
    if (!has_notes(*document, document->active_channel)) {
        deadline.reset();
        if (previews.bake_status && previews.bake_status->phase == render_data::BakePhase::Queued) {
            previews.bake_status.reset();
        }
        return;
    }
    // The phone events are the last plan's, which may be of the voice
    // active before: only the active voice's count, and another's wait for
    // the plan on its way or still to be asked for.
    const bool planned_for_active = previews.phone_events_channel == document->active_channel.value;
    if (previews.phone_events->empty() || !planned_for_active) {
        const bool plan_coming = previews.plan_preview_in_flight && (timing || !planned_for_active);
        if (plan_coming || (!planned_for_active && edit.plan_preview_stale)) {
            repaint_->request_repaint_after(plan_retry);
        } else {
            deadline.reset();
        }
        return;
    }
    const std::uint8_t channel = document->active_channel.value;
    std::optional<std::filesystem::path> library;
    if (auto active =
            runtime::install::resolve_active(settings.runtime_directory, settings.active_runtime)) {
        library = std::move(active->library);
    }
    deadline.reset();
    const bool busy = any_lane_running(jobs.io);
    auto submitted = queue_job(
        workers::PreviewThroughEngine{
            .project_path = workspace_project_path,
            .settings = vocal_render_settings(),
            .runtime_library = std::move(library),
            .document = document,
            .generation = previews.preview_generation,
            .pitch = !timing,
            .channel = channel,
        },
        repaint_);
    if (!submitted) {
        return;
    }
    previews.preview_in_flight = true;
    if (timing) {
        previews.bake_status = reset_bake_status(channel);
        status = busy ? "Queued · inferring engine timing…" : "Inferring engine timing…";
    } else {
        status = busy ? "Queued · select F0 (FX chain)…" : "Select F0 (FX chain)…";
    }
}

}  // namespace velmora::app
