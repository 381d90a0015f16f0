// The per-frame update: the seventeen steps in order, and the steps that
// belong to the frame itself (capture, repaint policy, title, end-of-frame
// repaint, frame-time sample). The title bar and the close guard are in
// title_bar.cpp and unsaved_guard.cpp; the steps whose bodies other parts of
// the editor draw are called here and draw nothing until those exist.

#include <chrono>
#include <utility>

#include <imgui.h>

#include "imgui_keys.hpp"
#include "velmora/app/velmora_app.hpp"
#include "velmora/foundation/active_control.hpp"
#include "velmora/foundation/keyboard_focus.hpp"
#include "velmora/main_window/shortcut_gate.hpp"
#include "velmora/main_window/window_title.hpp"

namespace velmora::app {

void VelmoraApp::trace_step(std::string_view step) {
    if (frame.trace != nullptr) {
        frame.trace->steps.push_back(step);
    }
}

void VelmoraApp::trace_panel(std::string_view panel) {
    if (frame.trace != nullptr) {
        frame.trace->panels.push_back(panel);
    }
}

void VelmoraApp::ui(const platform::FrameEvents& events, std::ostream& capture_report) {
    const platform::Clock& clock = services_.platform.clock;
    trace_step("start");
    const std::chrono::steady_clock::time_point start = clock.steady_now();
    trace_step("capture_completion");
    frame_capture_completion(events, capture_report);
    trace_step("repaint_policy");
    frame_repaint_policy();
    trace_step("poll_io");
    frame_poll_io();
    const std::chrono::steady_clock::time_point now = clock.steady_now();
    trace_step("preview_deadlines");
    fire_preview_deadlines(now);
    trace_step("playhead");
    advance_playhead(now);
    trace_step("shortcuts");
    frame_shortcuts();
    trace_step("window_title");
    frame_window_title();
    trace_step("title_bar");
    frame_title_bar();
    trace_step("close_guard");
    frame_close_guard(events);
    trace_step("windows");
    frame_windows();
    trace_step("panels");
    frame_panels();
    trace_step("import_dialog");
    frame_import_dialog();
    trace_step("tempo_dialog");
    frame_tempo_dialog();
    trace_step("end_repaint");
    frame_end_repaint();
    trace_step("capture_countdown");
    frame_capture_countdown();
    trace_step("frame_sample");
    frame_sample(start);
    // A control that let go this frame has ended its gesture.
    control_steps.end_frame(foundation::active_control());
}

void VelmoraApp::frame_capture_completion(const platform::FrameEvents& events,
                                          std::ostream& report) {
    if (frame.capture.on_frame_start(events, report) == capture::CaptureStep::QuitNow) {
        // Quit clears the unsaved mark first, so no guard holds the close back.
        run_action(app_state::ShellAction::Quit);
    }
}

void VelmoraApp::frame_repaint_policy() {
    switch (settings.run_mode) {
        case settings::RunMode::Reactive:
            return;
        case settings::RunMode::Continuous:
            services_.platform.repaint.request_repaint();
            return;
        case settings::RunMode::WhilePlaying:
            // Asked before the playhead step, so the frame in which playback
            // ends still gets one more.
            if (transport.playing) {
                services_.platform.repaint.request_repaint();
            }
            return;
    }
}

void VelmoraApp::frame_poll_io() {
    poll_io();
}

void VelmoraApp::frame_shortcuts() {
    // An open popup or menu takes Escape: it closes, and nothing else sees it.
    const bool popup = foundation::popup_open();
    if (popup && ImGui::IsKeyPressed(ImGuiKey_Escape, false)) {
        foundation::close_popups();
    }
    const main_window::ShortcutGate gate =
        main_window::shortcut_gate(main_window::ShortcutGateInputs{
            .text_input = ImGui::GetIO().WantTextInput,
            .pending_action = pending_action.has_value(),
            .inline_lyric_note = panels.inspector.inline_lyric_note.has_value(),
            .phoneme_edit_note = panels.inspector.phoneme_edit_note.has_value(),
            .show_settings = frame.show_settings,
            .show_casts = panels.show_casts,
            .show_about = frame.show_about,
            .show_licenses = frame.show_licenses,
            .import_dialog = panels.import_dialog.has_value(),
            .tempo_dialog = tempo_anchor_request.has_value(),
            .field_keyboard = foundation::keyboard_hold(),
            .popup_open = popup,
            .show_plugins = frame.show_plugins,
            .show_setup = panels.show_setup,
            .show_runtime = frame.show_runtime,
        });
    dispatch_shortcuts(read_input_frame(), gate, ImGui::GetIO().DisplaySize.x);
}

void VelmoraApp::frame_window_title() {
    std::string title = main_window::window_title(
        main_window::project_display_name(project_path, document->name), edit.unsaved);
    if (frame.last_window_title == title) {
        return;
    }
    services_.platform.window.set_title(title);
    frame.last_window_title = std::move(title);
}

void VelmoraApp::frame_import_dialog() {
    import_dialog_frame();
}

void VelmoraApp::frame_tempo_dialog() {
    tempo_dialog_frame();
}

void VelmoraApp::frame_end_repaint() {
    // The central panel acts on these in the next frame, input or not.
    if (edit.plan_preview_stale || edit.phone_rows_stale) {
        services_.platform.repaint.request_repaint();
    }
}

void VelmoraApp::frame_capture_countdown() {
    if (!frame.capture.armed()) {
        frame.capture_armed_at.reset();
    } else {
        const auto now = services_.platform.clock.steady_now();
        if (!frame.capture_armed_at) {
            frame.capture_armed_at = now;
        }
        // The picture shows the PHONES lane: its count starts once the
        // phones are in, or when they are too long in coming.
        if (previews.plan_preview_in_flight &&
            now - *frame.capture_armed_at < FrameFields::kCapturePhonesWait) {
            services_.platform.repaint.request_repaint();
            return;
        }
    }
    frame.capture.on_frame_end(services_.platform.window, services_.platform.repaint);
}

void VelmoraApp::frame_sample(std::chrono::steady_clock::time_point start) {
    const float ms = shell::FrameMsStats::elapsed_ms(start, services_.platform.clock.steady_now());
    frame.frame_ms.record(ImGui::GetTime(), ms);
}

}  // namespace velmora::app
