// The central panel's body: the phone orchestration preview sent to the
// preview worker and taken back, the timed phone rows with their owner index
// and timing lanes, the piano roll, the developer windows, and what the
// piano roll's outcome asks of the rest of the editor.

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <imgui.h>

#include "velmora/app/track_ids.hpp"
#include "velmora/app/velmora_app.hpp"
#include "velmora/foundation/toolkit.hpp"
#include "velmora/foundation/ui_probe.hpp"
#include "velmora/foundation/window_room.hpp"
#include "velmora/main_window/central_outcome.hpp"
#include "velmora/main_window/central_preview.hpp"
#include "velmora/main_window/engine_idle_reason.hpp"
#include "velmora/piano_roll/debug_overlay.hpp"
#include "velmora/piano_roll/focused_timing_node.hpp"
#include "velmora/piano_roll/piano_roll_view.hpp"
#include "velmora/piano_roll/timing_lanes.hpp"
#include "velmora/shell/dev_tools.hpp"
#include "velmora/sinsy/gaps.hpp"
#include "velmora/sinsy/timing_edits.hpp"
#include "velmora/workers/preview/preview_worker.hpp"

namespace velmora::app {

namespace mw = main_window;

namespace {

constexpr std::string_view kPreviewUnanswered =
    "Phone preview not planned: the preview worker has stopped";
constexpr std::string_view kTimingMorphWarning =
    "timing morph: phone chain has gaps/overlaps beyond eps";

// No answer will come for the preview asked for: nothing waits for one, and
// the strip and the status line say why instead of waiting at "preview
// worker". The status bar drew before this panel, so the next frame shows it.
void preview_unanswered(PreviewFields& previews, settings::RenderProgress& progress,
                        std::string& status, platform::Repaint& repaint,
                        std::chrono::steady_clock::time_point now) {
    previews.plan_preview_in_flight = false;
    progress.fail(kPreviewUnanswered, now);
    status = std::string(kPreviewUnanswered);
    repaint.request_repaint();
}

template <typename Kind>
bool drag_is(const std::optional<piano_roll::DragState>& drag) {
    return drag && std::holds_alternative<Kind>(*drag);
}

}  // namespace

void VelmoraApp::show_central_panel(const foundation::Rect& area) {
    central_send_preview();
    central_take_preview();

    const bool primary_pressed = ImGui::IsMouseClicked(ImGuiMouseButton_Left);
    const bool primary_released = ImGui::IsMouseReleased(ImGuiMouseButton_Left);
    app_state::InspectorState& inspector = panels.inspector;
    gestures.before_roll(document, primary_pressed, inspector.inline_lyric_note.has_value());

    // One text per frame, compared with the previews' track ids.
    const std::string active_track = voice_track_id(document->active_channel);
    central_rebuild_rows(drag_is<piano_roll::drag::TimingShift>(piano_roll.drag), active_track);

    const mw::EngineIdleReason idle = mw::engine_idle_reason(mw::EngineIdleInputs{
        .has_phones = !previews.phone_events->empty(),
        .timing_deadline = previews.timing_deadline.has_value(),
        .pitch_deadline = previews.pitch_deadline.has_value(),
        .engine_preview_running = previews.preview_in_flight,
        .plan_preview_in_flight = previews.plan_preview_in_flight,
        .plan_preview_stale = edit.plan_preview_stale,
        .plan_messages = previews.plan_messages,
    });

    const bool timing_ours = previews.engine_timing && previews.engine_timing_track == active_track;
    const bool f0_ours = previews.f0_vis && previews.f0_vis_track == active_track;
    piano_roll.show_phone_splits = show_phone_splits;
    // The roll writes the inline editor's record; the inspector keeps it between frames.
    piano_roll::InlineLyricEditor lyric_editor{inspector.inline_lyric_note,
                                               std::move(inspector.inline_lyric_text)};
    piano_roll::PianoRollParams params{
        .phone_events = previews.phone_rows,
        .phone_owner_index = &previews.phone_owner_index,
        .playhead_tick = transport.playhead_tick,
        .engine_timing = timing_ours ? &*previews.engine_timing : nullptr,
        .timing_lanes = timing_ours && previews.timing_lanes ? &*previews.timing_lanes : nullptr,
        .f0_vis = f0_ours ? &*previews.f0_vis : nullptr,
        .bake_status = previews.bake_status ? &*previews.bake_status : nullptr,
        .document = make_document_unique(),
        .state = piano_roll,
        .selection = selection,
        .lyric_editor = lyric_editor,
        .auto_follow_dock = settings.auto_follow_dock,
        .seek_dock_px = settings.seek_dock_px,
        .tool = tool,
        .engine_status = static_cast<std::uint8_t>(idle),
        .quantize = settings.quantize,
        .seek_dock = settings.seek_dock,
        .mode = editor_mode,
        .snap_notes = settings.snap_notes,
        .show_all_voices = frame.show_all_voices,
        .playing = transport.playing,
        .auto_follow = settings.auto_follow,
        .pitch_fx_pending = previews.preview_in_flight || previews.pitch_vis_stale ||
                            previews.pitch_deadline.has_value(),
        .preview_stale = edit.sound_stale,
        .debug_overlay = frame.show_dev_tools,
    };
    const piano_roll::PianoRollOutcome out = piano_roll::show_piano_roll(area, params);
    inspector.inline_lyric_note = lyric_editor.target;
    inspector.inline_lyric_text = std::move(lyric_editor.text);

    if (frame.show_dev_tools) {
        central_dev_tools();
    }
    apply_roll_outcome(out, primary_released);
}

void VelmoraApp::central_send_preview() {
    if (!edit.plan_preview_stale) {
        return;
    }
    const auto now = services_.platform.clock.steady_now();
    if (!render_progress.active) {
        render_progress.begin("phone orchestration", now);
    }
    render_progress.set_progress(0.25f, "preview worker", now);
    ++previews.orchestration_generation;
    previews.orchestration_channel = document->active_channel.value;
    const bool sent = jobs.preview.send(workers::preview::PreviewJob{
        .document = document,
        .generation = previews.orchestration_generation,
        .repaint = repaint_handle(),
        .channel = document->active_channel.value,
    });
    edit.plan_preview_stale = false;
    previews.plan_preview_in_flight = true;
    // A gone worker refuses the job.
    if (!sent) {
        preview_unanswered(previews, render_progress, status, services_.platform.repaint, now);
    }
}

void VelmoraApp::central_take_preview() {
    std::optional<workers::preview::PreviewResult> newest;
    while (std::optional<workers::preview::PreviewResult> result = jobs.preview.try_recv()) {
        newest = std::move(result);
    }
    // A worker that ended by a fault while planning never answers.
    if (!newest && previews.plan_preview_in_flight && jobs.preview.gone()) {
        preview_unanswered(previews, render_progress, status, services_.platform.repaint,
                           services_.platform.clock.steady_now());
        return;
    }
    if (!newest || newest->generation != previews.orchestration_generation) {
        return;
    }
    const std::uint64_t generation = newest->generation;
    previews.phone_events = newest->events
                                ? std::move(newest->events)
                                : std::make_shared<const std::vector<sinsy::PhoneEvent>>();
    previews.phone_events_channel = previews.orchestration_channel;
    previews.plan_messages = std::move(newest->messages);
    const std::vector<sinsy::PhoneEvent>& events = *previews.phone_events;
    const mw::PreviewIntake intake = mw::preview_intake(
        generation, events.size(), previews.plan_messages, frame.capture.armed());
    const auto now = services_.platform.clock.steady_now();
    if (intake.failed) {
        const std::string& first = previews.plan_messages.front();
        status = first;
        render_progress.push_target(settings::RenderLogLevel::Warn, std::nullopt, first, now);
        previews.engine_timing.reset();
        previews.engine_timing_track.reset();
        previews.f0_vis.reset();
        previews.f0_vis_track.reset();
        previews.pitch_vis_stale = false;
    }
    // Fitting the offsets to the new plan is no edit of the user's: no undo
    // step, no mark.
    sinsy::gaps::reassociate_timing_overrides(make_document_unique(), events);
    const sinsy::gaps::GapSummary summary =
        sinsy::gaps::summarize_gaps(*document, events, document->active_channel);
    render_progress.set_progress(0.75f, summary.status_line(), now);
    previews.plan_preview_in_flight = false;
    edit.phone_rows_stale = true;
    render_progress.finish(intake.finish_label, now);
    if (intake.schedule_engine) {
        schedule_engine_preview(
            mw::engine_preview_generation(generation, previews.preview_generation));
    }
    // The status bar and the render strip drew before this panel, and the
    // engine preview's deadline is fired only at the start of a frame: the
    // answer asks for the next frame itself. No input need come to draw it,
    // and none did at start-up, which stayed at "preview worker" for good.
    services_.platform.repaint.request_repaint();
}

void VelmoraApp::central_rebuild_rows(bool timing_drag, const std::string& active_track) {
    const render_data::EngineTimingTrack* track =
        previews.engine_timing && previews.engine_timing_track == active_track
            ? &*previews.engine_timing
            : nullptr;
    const render_data::EnginePhoneTiming* track_rows =
        track != nullptr ? track->phones.data() : nullptr;
    const bool rows_due = timing_drag || edit.phone_rows_stale;
    if (rows_due) {
        std::vector<sinsy::PhoneEvent>& rows = previews.phone_rows;
        const std::vector<sinsy::PhoneEvent>& events = *previews.phone_events;
        // The rows keep the events' order and owners, only their times move:
        // the index follows the event list, not each rebuild. Rows made from
        // this list already hold its names and plan; the edits rewrite every
        // shown time from the planned ones, so only a new list is copied.
        const bool rows_follow_events =
            previews.phone_owner_events == previews.phone_events && rows.size() == events.size();
        if (!rows_follow_events) {
            rows.assign(events.begin(), events.end());
        }
        sinsy::apply_timing_edits(*document, rows);
        edit.phone_rows_stale = false;
        if (previews.phone_owner_events != previews.phone_events) {
            previews.phone_owner_index.rebuild(rows);
            previews.phone_owner_events = previews.phone_events;
        }
        if (!timing_drag && editor_mode == foundation::EditorMode::Timing &&
            !sinsy::gaps::phone_chain_is_continuous(rows)) {
            render_progress.push_target(settings::RenderLogLevel::Warn, std::nullopt,
                                        kTimingMorphWarning, services_.platform.clock.steady_now());
        }
    }
    // The lanes follow the rows and the track: a new track has new rows.
    if (track == nullptr) {
        previews.timing_lanes.reset();
        previews.timing_lanes_rows = nullptr;
    } else if (rows_due || !previews.timing_lanes || previews.timing_lanes_rows != track_rows) {
        previews.timing_lanes = piano_roll::prepare_timing_lanes(previews.phone_rows, *track);
        previews.timing_lanes_rows = track_rows;
    }
}

void VelmoraApp::central_dev_tools() {
    // The developer tools' windows, with the task information over the
    // poller's cache counters, then the "Debug" window around the debug
    // panel's body.
    shell::dev_tools::show(
        frame.dev_panels, render_progress.log_window_open, frame.frame_ms,
        shell::make_io_snapshot(jobs.io, polling.state.cache_hits, polling.state.cache_misses),
        frame.memory.size());

    // The panel reads this frame's rows; its own copy outlives any edit its
    // controls make.
    const std::vector<sinsy::PhoneEvent> phones = previews.phone_rows;
    const std::string drag =
        piano_roll.drag ? piano_roll::drag_text(piano_roll.drag) : std::string();
    std::optional<std::pair<score::NoteId, std::size_t>> focused;
    if (const auto node = piano_roll::focused_timing_node(piano_roll)) {
        focused = std::pair{node->note_id, static_cast<std::size_t>(node->source_index)};
    }
    const mw::DebugInputs inputs{
        .document = document.get(),
        .mode = editor_mode,
        .tool = tool,
        .snap_notes = settings.snap_notes,
        .quantize = settings.quantize,
        .seek_dock = settings.seek_dock,
        .selection = &selection,
        .scroll_x = piano_roll.scroll_x,
        .scroll_y = piano_roll.scroll_y,
        .pixels_per_tick = piano_roll.px_per_tick,
        .drag = drag,
        .focused_timing_node = focused,
        .playhead_tick = transport.playhead_tick,
        .orchestration_generation = previews.orchestration_generation,
        .phones = phones,
    };
    static_assert(mw::kDebugWindowX >= shell::dev_tools::kWindowX + shell::dev_tools::kWindowWidth,
                  "the Debug window opens beside the developer tools, not over them");
    const float scale = foundation::toolkit().scale > 0.0f ? foundation::toolkit().scale : 1.0f;
    // No taller than the room below its place: past that it scrolls, so that
    // its last rows are never drawn off the window's bottom edge.
    foundation::keep_in_viewport(foundation::FloatingWindow{
        .name = mw::kDebugWindowTitle,
        .first_pos = ImVec2(mw::kDebugWindowX * scale, mw::kDebugWindowY * scale),
        .first_size = ImVec2(mw::kDebugWindowWidth * scale, 0.0f),
        .min_size = ImVec2(0.0f, 0.0f),
        .max_size = ImVec2(FLT_MAX, FLT_MAX),
        .height_below_pos = true,
    });
    if (ImGui::Begin(mw::kDebugWindowTitle)) {
        foundation::probe_window("debug.window");
        show_debug_panel(inputs);
    }
    ImGui::End();
}

void VelmoraApp::apply_roll_outcome(const piano_roll::PianoRollOutcome& out,
                                    bool primary_released) {
    const bool timing_drag = drag_is<piano_roll::drag::TimingShift>(piano_roll.drag);
    const bool running = mw::gesture_running(piano_roll.drag.has_value(),
                                             drag_is<piano_roll::drag::Seek>(piano_roll.drag),
                                             piano_roll.marquee_pending);
    const undo::GestureFrame gesture =
        gestures.after_roll(document, running, out.changed, primary_released, undo);
    mw::raise_roll_marks(edit, gesture.gesture_ended, out.changed, timing_drag);

    if (out.tempo_dialog) {
        // The piano roll asks in (tick, bpm); the dialog's request is (bpm, tick).
        tempo_anchor_request =
            piano_roll::TempoAnchorRequest{out.tempo_dialog->bpm, out.tempo_dialog->tick};
    }
    if (out.seek) {
        seek_playhead(*out.seek);
    }
    if (out.open_phone_editor) {
        const score::NoteId note = *out.open_phone_editor;
        selection = {note};
        mw::open_phone_editor(panels.inspector, *document, note, previews.phone_rows);
        piano_roll.lyric_focus_request = false;
        piano_roll.lyric_focus_grace = 0;
    } else if (out.close_phone_editor) {
        panels.inspector.phoneme_edit_note.reset();
    }
}

}  // namespace velmora::app
