// Step 12 of the frame: the main window's docked panels in their order, the
// glue between them (width tier, meters, voice mixer switch, the language
// reload after a voice change) and the Tasks and render log windows.

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include <imgui.h>

#include "velmora/app/velmora_app.hpp"
#include "velmora/foundation/toolkit.hpp"
#include "velmora/foundation/ui_memory.hpp"
#include "velmora/foundation/ui_probe.hpp"
#include "velmora/foundation/window_room.hpp"
#include "velmora/lyrics_panel/lyrics_panel_view.hpp"
#include "velmora/main_window/main_window_layout.hpp"
#include "velmora/main_window/mixer_switch.hpp"
#include "velmora/main_window/tasks_window.hpp"
#include "velmora/main_window/width_tier.hpp"
#include "velmora/models/model_catalog.hpp"
#include "velmora/shell/render_log.hpp"
#include "view/panel_window.hpp"

namespace velmora::app {

namespace mw = main_window;

namespace {

// Falls back to 1 for a zero or negative scale, because window_points divides by the result.
float display_scale() {
    const float scale = foundation::toolkit().scale;
    return scale > 0.0f ? scale : 1.0f;
}

// The main window in layout points, with its origin at the top left: a display of 1920 x 1080 at
// scale 1.5 gives 1280 x 720.
foundation::Rect window_points() {
    const ImVec2 size = ImGui::GetIO().DisplaySize;
    const float scale = display_scale();
    return foundation::Rect{ImVec2(0.0f, 0.0f), ImVec2(size.x / scale, size.y / scale)};
}

}  // namespace

// First settles the width tier, the mixer switch and the layout in `frame`, then draws the panels,
// which read their rectangles from there. Anything that changes the layout's inputs while the
// panels are drawn therefore takes effect in the next frame.
void VelmoraApp::frame_panels() {
    const foundation::Rect window = window_points();
    frame.toolbar_width_tier = mw::toolbar_width_tier(window.width());
    const foundation::AnimatedBool progress = foundation::animate_bool(
        frame.memory, FrameFields::kMixerProgress, frame.voice_mixer_expanded,
        ImGui::GetIO().DeltaTime, mw::kAnimationSeconds);
    // The animation advances by the time between frames, so it has to ask for further frames until
    // it has arrived.
    if (progress.moving) {
        services_.platform.repaint.request_repaint();
    }
    frame.mixer = mw::mixer_switch(progress.value, frame.voice_mixer_expanded,
                                   mw::kMixerCollapsedHeight, mw::kMixerExpandedHeight);
    // The status and lyrics heights are the ones those panels measured when last drawn, with 0
    // until there is a measurement. A change in their content thus reaches the layout one frame
    // later.
    frame.layout = mw::main_window_layout(
        window, frame.chrome_height,
        mw::MeasuredHeights{frame.memory.get_or(FrameFields::kStatusHeight, 0.0f),
                            frame.memory.get_or(FrameFields::kLyricsHeight, 0.0f)},
        frame.memory.get_or(FrameFields::kInspectorWidth, mw::kInspectorDefaultWidth),
        frame.mixer.visible_height);

    // The order matters for data too: panel_meters fills frame.voice_meters, which
    // panel_voice_mixer hands to the mixer right after it.
    panel_toolbar();
    panel_status();
    panel_lyrics();
    panel_inspector();
    panel_meters();
    panel_voice_mixer();
    panel_render_status();
    if (frame.tasks_window_open) {
        panel_tasks();
    }
    panel_central();
    if (render_progress.log_window_open) {
        panel_render_log();
    }
}

void VelmoraApp::panel_toolbar() {
    // Traced ahead of the room check, so the panel appears in the trace even when it is not drawn.
    // The other panels do the same.
    trace_panel("toolbar");
    const view::PanelWindow panel(mw::kToolbarId.data(), frame.layout.toolbar, mw::kToolbarMargins,
                                  mw::kToolbarFill, mw::PanelSide::Top);
    if (!panel.shown()) {
        return;
    }
    show_action_bar(frame.toolbar_width_tier);
}

void VelmoraApp::panel_status() {
    trace_panel("status");
    const view::PanelWindow panel(mw::kStatusId.data(), frame.layout.status, mw::kPanelMargins,
                                  foundation::toolkit().theme.panel_fill, mw::PanelSide::Bottom);
    if (!panel.shown()) {
        return;
    }
    show_status_row();
    // Has to run while `panel` is alive, since the height is read from the open window. When the
    // panel has no room the early return keeps the last stored height.
    frame.memory.set(FrameFields::kStatusHeight, panel.content_height());
}

void VelmoraApp::panel_lyrics() {
    trace_panel("lyrics");
    const view::PanelWindow panel(mw::kLyricsId.data(), frame.layout.lyrics, mw::kPanelMargins,
                                  foundation::toolkit().theme.panel_fill, mw::PanelSide::Bottom);
    if (!panel.shown()) {
        return;
    }
    // The panel keeps its own before-snapshot and records its undo step.
    (void)lyrics_panel::show_lyrics_panel(lyrics_panel::LyricsPanelParams{
        .document = document,
        .selection = selection,
        .lyrics_text = lyrics_text,
        .tokens = lyrics_tokens,
        .fill_every_note = lyrics_fill_every_note,
        .auto_slur = lyrics_auto_slur,
        .undo = undo,
        .edit = edit,
    });
    // Feeds the next frame's layout, as the status height does, so the panel can grow and shrink
    // with its text.
    frame.memory.set(FrameFields::kLyricsHeight, panel.content_height());
}

// Draws nothing: it advances the meter readings and leaves a copy in `frame` for the voice mixer.
void VelmoraApp::panel_meters() {
    trace_panel("meters");
    playback::MeterBallistics& meters = transport.meter_ballistics;
    // Ticks without a player as well, with null in place of the peaks, so the readings still move
    // on with the clock.
    meters.tick(transport.player ? transport.player->peak_meters().get() : nullptr,
                services_.platform.clock.steady_now());
    // Repaints go on after playback stops for as long as the meters ask for them.
    if (transport.playing || meters.needs_repaint()) {
        services_.platform.repaint.request_repaint();
    }
    frame.voice_meters = meters.voices;
}

// Draws the mixer, then acts on what happened inside it. The language reload and the switch
// between collapsed and expanded wait until the panel's window has ended, so neither changes state
// in the middle of drawing.
void VelmoraApp::panel_voice_mixer() {
    trace_panel("voice_mixer");
    // Taken before the mixer can select another voice; reload_after_voice_change compares against
    // it.
    const score::MidiChannel before = document->active_channel;
    // Cleared for this frame; the reload_language_engine callback sets it when the mixer reloads
    // by itself.
    frame.rail_reloaded = false;
    bool toggle_requested = false;
    {
        const mw::MixerSwitch& mixer = frame.mixer;
        // The body's full height in its present form, not the part visible at the moment: during
        // the animation the window's height changes while this stays fixed.
        const float full =
            mixer.expanded_panel ? mw::kMixerExpandedHeight : mw::kMixerCollapsedHeight;
        const view::PanelWindow panel(
            mixer.expanded_panel ? mw::kMixerExpandedId.data() : mw::kMixerCollapsedId.data(),
            frame.layout.mixer, mw::kPanelMargins, foundation::toolkit().theme.panel_fill,
            mw::PanelSide::Bottom,
            ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
        // The body sizes its row from the height left: it draws in a child of
        // the panel's full size, clipped by the partly visible window.
        const float scale = display_scale();
        const ImVec2 body((frame.layout.mixer.width() - 2.0f * mw::kPanelMargins.x) * scale,
                          (full - 2.0f * mw::kPanelMargins.y) * scale);
        // ImGui reads a child size of zero or less as relative to the room left, so a body under
        // one pixel is skipped instead.
        if (panel.shown() && body.x >= 1.0f && body.y >= 1.0f) {
            ImGui::BeginChild("voice_mixer_body", body, ImGuiChildFlags_None,
                              ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
            voice_rail::RailContext ctx{
                .document = document,
                .models_directory = settings.models_directory,
                .model_name_mode = settings.model_name_mode,
                .models = models::catalog().models,
                .language_modules = language_modules,
                .has_project_file = project_path.has_value(),
                .status = status,
                .edit = edit,
                .undo = undo,
                .steps = control_steps,
                .readings = frame.voice_meters,
                .textures = portrait_textures(),
                .actions = rail_actions(),
            };
            // The expanded form needs both flags of the switch; with either one unset the mixer
            // draws its collapsed form.
            toggle_requested =
                voice_rail::show_voice_mixer(ctx, mixer.expanded_panel && mixer.expanded_layout);
            ImGui::EndChild();
        }
    }
    trace_panel("language_reload");
    reload_after_voice_change(before, frame.rail_reloaded);
    // frame.mixer was worked out before the panels, so the flipped flag starts the animation in
    // the next frame.
    if (toggle_requested) {
        frame.voice_mixer_expanded = !frame.voice_mixer_expanded;
    }
}

// Created on first use from the platform's textures and kept in `frame`, so later frames get the
// same object back.
voice_rail::PortraitTextures& VelmoraApp::portrait_textures() {
    if (!frame.portraits) {
        frame.portraits.emplace(services_.platform.textures);
    }
    return *frame.portraits;
}

// Built once and then reused. The callbacks capture `this`, so they hold only as long as the app
// object stays where it is. The mixer speaks of channels as plain bytes, and the callbacks turn
// them into MidiChannel before calling the app's methods.
const voice_rail::RailActions& VelmoraApp::rail_actions() {
    if (!frame.rail_actions) {
        frame.rail_actions = voice_rail::RailActions{
            .submit_reference_deletion =
                [this](std::uint8_t channel, voice_rail::DocumentHandle doc) {
                    (void)submit_reference_deletion(score::MidiChannel::make(channel),
                                                    std::move(doc));
                },
            .apply_default_f0fxp =
                [this](std::uint8_t channel) {
                    apply_default_f0fxp(score::MidiChannel::make(channel));
                },
            .invalidate_audition_channels =
                [this](std::span<const std::uint8_t> channels) {
                    std::vector<score::MidiChannel> list;
                    list.reserve(channels.size());
                    for (const std::uint8_t c : channels) {
                        list.push_back(score::MidiChannel::make(c));
                    }
                    invalidate_audition_channels(list);
                },
            .publish_audition_mix_params = [this] { publish_audition_mix_params(); },
            // Once per frame: the host's reload after the mixer is skipped.
            .reload_language_engine =
                [this] {
                    // Read by panel_voice_mixer once the mixer is drawn, to leave out the second
                    // reload.
                    frame.rail_reloaded = true;
                    reload_language_engine(paths::AppPaths::discover());
                    if (frame.trace != nullptr) {
                        ++frame.trace->language_reloads;
                    }
                },
            .repaint_now = [this] { services_.platform.repaint.request_repaint(); },
        };
    }
    return *frame.rail_actions;
}

// Reloads the language engine when the active voice differs from `before`, unless the mixer has
// already done so in this frame. With `before` on channel 2 and channel 5 now active it reloads
// once; with the same channel it returns untouched.
void VelmoraApp::reload_after_voice_change(score::MidiChannel before, bool rail_reloaded) {
    if (document->active_channel == before || rail_reloaded) {
        return;
    }
    // The reload may raise edit marks of its own. Restoring this copy discards them, so the two
    // marks below must be set after the restore or they would be lost with the rest.
    const app_state::EditFlags saved = edit;
    reload_language_engine(paths::AppPaths::discover());
    edit = saved;
    // A card selection raises no mark of its own, yet the new voice's phones
    // are not the old voice's: plan them and rebuild the rows. The audio of
    // every voice stays as it was.
    edit.plan_preview_stale = true;
    edit.phone_rows_stale = true;
    if (frame.trace != nullptr) {
        ++frame.trace->language_reloads;
    }
}

void VelmoraApp::panel_render_status() {
    trace_panel("render_status");
    const view::PanelWindow panel(mw::kRenderStatusId.data(), frame.layout.render_status,
                                  mw::kPanelMargins, foundation::toolkit().theme.panel_fill,
                                  mw::PanelSide::Bottom);
    if (!panel.shown()) {
        return;
    }
    show_render_status();
}

// Draws the floating Tasks window. Its sizes are worked out in points from the main window and
// scaled here for ImGui.
void VelmoraApp::panel_tasks() {
    trace_panel("tasks");
    const foundation::Rect window = window_points();
    const float scale = display_scale();
    const mw::TasksWindowSizes sizes =
        mw::tasks_window_sizes(ImVec2(window.width(), window.height()));
    foundation::keep_in_viewport(foundation::FloatingWindow{
        .name = mw::kTasksTitle,
        .first_pos = std::nullopt,
        .first_size = ImVec2(sizes.initial.x * scale, sizes.initial.y * scale),
        .min_size = ImVec2(sizes.min.x * scale, sizes.min.y * scale),
        .max_size = ImVec2(sizes.max.x * scale, sizes.max.y * scale),
        .height_below_pos = false,
    });
    // The close button sets this to false. Copied to frame.tasks_window_open below, it keeps
    // frame_panels from calling this method again until the flag is raised.
    bool open = true;
    // The list just notes which task to cancel; the request goes out after End, once the list is
    // no longer being drawn.
    std::optional<workers::TaskId> cancel;
    if (ImGui::Begin(mw::kTasksTitle, &open,
                     ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings)) {
        foundation::probe_window("window.tasks");
        show_task_list(cancel);
    }
    // Called outside the branch, because ImGui wants End even when Begin returns false.
    ImGui::End();
    frame.tasks_window_open = open;
    if (cancel) {
        // Through the poller, which remembers the request, so that a stem
        // export cancelled between its phases ends there.
        (void)cancel_task(*cancel);
    }
}

void VelmoraApp::panel_central() {
    trace_panel("central");
    const view::PanelWindow panel(mw::kCentralId.data(), frame.layout.central, mw::kCentralMargins,
                                  foundation::toolkit().theme.panel_fill, std::nullopt,
                                  ImGuiWindowFlags_NoScrollWithMouse);
    // The content region is asked for only when the panel's window was begun; otherwise ImGui
    // would answer for some other window. A zero room leads into the branch below.
    const ImVec2 room = panel.shown() ? ImGui::GetContentRegionAvail() : ImVec2(0.0f, 0.0f);
    if (room.x < 1.0f || room.y < 1.0f) {
        // The developer windows float over a main window whose other panels
        // leave the central area no room.
        if (frame.show_dev_tools) {
            central_dev_tools();
        }
        return;
    }
    // Where the window leaves the roll less than its least height, the panel
    // scrolls to the rest of it: no lane lies out of reach. The roll keeps
    // the wheel.
    ImGui::BeginChild("central_body", room, ImGuiChildFlags_None,
                      ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_NoBackground);
    // Taken inside the child, so the rectangle handed to the central panel starts at the child's
    // own content corner in screen coordinates.
    const ImVec2 min = ImGui::GetCursorScreenPos();
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    show_central_panel(foundation::Rect{min, ImVec2(min.x + avail.x, min.y + avail.y)});
    ImGui::EndChild();
}

void VelmoraApp::panel_render_log() {
    // frame_panels calls this while render_progress.log_window_open is set, and the same
    // render_progress is handed on to the log window.
    trace_panel("render_log");
    shell::show_render_log(render_progress, settings.language, services_.platform.clipboard,
                           shell::home_folder());
}

}  // namespace velmora::app
