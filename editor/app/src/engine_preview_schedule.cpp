/*
 * Sets the deadlines at which engine previews of timing and pitch fall due, and keeps the F0 curve
 * on display together with its bake status. The shared state lives in previews: preview_generation
 * tells current work from outdated work, and an empty deadline means that stage is not due. A full
 * preview starts with timing outside Pitch mode and goes straight to pitch inside it. A finished
 * curve comes in through publish_f0_vis_buf, which also marks the bake as ready.
 */
#include <algorithm>
#include <chrono>
#include <utility>
#include <vector>

#include "reset_bake_status.hpp"
#include "velmora/app/velmora_app.hpp"
#include "voice_channels.hpp"

namespace velmora::app {
namespace {

constexpr std::uint64_t pitch_mode_fx_wait_ms = 80;

std::chrono::steady_clock::duration millis(std::uint64_t ms) {
    // Settings are read from a file: keep a huge value from overflowing the clock.
    constexpr std::uint64_t cap = std::uint64_t{1} << 40;
    // The cap of 2^40 ms is about 34.8 years, or 1.1e18 ns, which still fits a signed 64-bit
    // nanosecond count with its limit of about 9.2e18.
    return std::chrono::milliseconds(static_cast<std::int64_t>(std::min(ms, cap)));
}

}  // namespace

void VelmoraApp::schedule_engine_preview(std::uint64_t generation) {
    const auto now = services_.platform.clock.steady_now();
    previews.preview_generation = generation;
    previews.engine_timing.reset();
    previews.engine_timing_track.reset();
    if (!has_notes(*document, document->active_channel)) {
        // Nothing to sing, as a bake leaves the voice out: no job, and no
        // band waiting for one.
        previews.timing_deadline.reset();
        previews.pitch_deadline.reset();
        previews.bake_status.reset();
        return;
    }
    if (editor_mode == foundation::EditorMode::Pitch) {
        // Pitch mode skips the timing stage and wants pitch at once. A curve already on show is
        // marked stale rather than removed.
        previews.timing_deadline.reset();
        previews.pitch_deadline = now;
        previews.pitch_vis_stale = previews.f0_vis.has_value();
    } else {
        previews.timing_deadline = now + millis(settings.timing_debounce_ms);
        previews.pitch_deadline.reset();
    }
    if (editor_mode == foundation::EditorMode::Plan) {
        previews.bake_status.reset();
    } else {
        previews.bake_status = reset_bake_status(document->active_channel.value);
    }
}

void VelmoraApp::schedule_engine_pitch(std::uint64_t generation) {
    // A request from another generation must not set a deadline for the current one.
    if (generation != previews.preview_generation) {
        return;
    }
    const auto now = services_.platform.clock.steady_now();
    previews.pitch_deadline = editor_mode == foundation::EditorMode::Pitch
                                  ? now
                                  : now + millis(settings.pitch_debounce_ms);
}

void VelmoraApp::schedule_pitch_fx_refresh() {
    const bool pitch_mode = editor_mode == foundation::EditorMode::Pitch;
    ++previews.preview_generation;
    previews.timing_deadline.reset();
    // In Pitch mode the wait is at most 80 ms: a debounce of 300 gives 80, one of 50 stays 50.
    const std::uint64_t wait = pitch_mode
                                   ? std::min(settings.pitch_debounce_ms, pitch_mode_fx_wait_ms)
                                   : settings.pitch_debounce_ms;
    previews.pitch_deadline = services_.platform.clock.steady_now() + millis(wait);
    previews.pitch_vis_stale = previews.f0_vis.has_value();
    if (editor_mode != foundation::EditorMode::Plan) {
        previews.bake_status = reset_bake_status(document->active_channel.value);
    }
    // Running or still waiting: the new generation drops their results anyway.
    std::vector<workers::TaskId> previews_pending;
    for (const auto& [id, record] : jobs.io.tasks().records()) {
        if (record.task_class == workers::TaskClass::Preview &&
            !workers::is_terminal(record.state)) {
            previews_pending.push_back(id);
        }
    }
    // The ids are collected first so that cancel_task does not run while the task records are
    // being iterated.
    for (const workers::TaskId id : previews_pending) {
        cancel_task(id);
    }
    if (pitch_mode) {
        status = "FX chain → select F0…";
    }
}

void VelmoraApp::clear_f0_vis_buf() {
    previews.f0_vis.reset();
    previews.f0_vis_track.reset();
    previews.pitch_vis_stale = false;
}

void VelmoraApp::publish_f0_vis_buf(std::string track_id, render_data::RenderedF0 curve) {
    const std::uint64_t frames = curve.hz.size();
    // A curve can arrive with no status set, for example after a preview scheduled in Plan mode
    // cleared it.
    if (!previews.bake_status) {
        previews.bake_status =
            render_data::BakeStatus{.track_id = track_id, .phrase = std::nullopt};
    }
    previews.f0_vis = std::move(curve);
    previews.f0_vis_track = std::move(track_id);
    previews.pitch_vis_stale = false;
    render_data::BakeStatus& bake = *previews.bake_status;
    // The total never shrinks: with a total of 500 and a curve of 480 frames, both counts end at
    // 500.
    bake.total_frames = std::max(bake.total_frames, frames);
    bake.ready_frames = std::max(bake.ready_frames, bake.total_frames);
    bake.phrase.reset();
    bake.phase = render_data::BakePhase::Ready;
}

}  // namespace velmora::app
