#pragma once

// The editor's whole state on the UI thread: the document, the settings, the
// job lanes, the audio player, the panels' state and the status line. Built
// once by with_settings when the window exists, driven by the per-frame
// update, the actions and the job results, and dropped when the window
// closes. Everything here runs on the UI thread; the other threads reach the
// object only through channels and the player's shared atomics.
//
// The method groups live in files of their own under src/, one per concept:
// start-up and job submission; the language module reload
// (`reload_language_engine`, over `read_language_module` and
// `attributes_from_package`); the audition transport (`toggle_playback`,
// `stop_and_rewind`, `seek_playhead`), its tracks and mix
// (`invalidate_audition_channels`, `publish_audition_mix_params`, with the
// track ids of track_ids.hpp); and the bake, stem-export and reference jobs
// (`render_mix`, `submit_stem_export`, `import_reference`,
// `submit_reference_deletion`) with the documents they were handed; the
// undo history and the actions (`checkpoint`, `run_action`, the clipboard
// note plan); the debounced engine previews and their deadlines, the
// playhead (`advance_playhead`), job polling (`poll_io` over `JobPoller`,
// job_poller.hpp) and the job results (`handle_io_result`, one file per
// group of results). The start-up document without a file is the built-in
// demo song. The per-frame update (`ui`) and its panel hosts live in
// src/view/, over the main window's layout and decisions
// (editor/main_window), with what it keeps between frames in `frame`
// (frame_fields.hpp).

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "velmora/app/action_bar_fields.hpp"
#include "velmora/app/app_services.hpp"
#include "velmora/app/dialog_fields.hpp"
#include "velmora/app/frame_fields.hpp"
#include "velmora/app/job_fields.hpp"
#include "velmora/app/job_poller.hpp"
#include "velmora/app/panel_fields.hpp"
#include "velmora/app/preview_fields.hpp"
#include "velmora/app/repaint_relay.hpp"
#include "velmora/app/transport_fields.hpp"
#include "velmora/app_state/edit_flags.hpp"
#include "velmora/app_state/plugin_attribute_row.hpp"
#include "velmora/app_state/shell_action.hpp"
#include "velmora/app_state/unsaved_answer.hpp"
#include "velmora/discord_presence/discord_presence.hpp"
#include "velmora/f0fxp/catalog.hpp"
#include "velmora/f0fxp/preset.hpp"
#include "velmora/foundation/pointer_tracker.hpp"
#include "velmora/foundation/rect.hpp"
#include "velmora/foundation/tools.hpp"
#include "velmora/im_export/plugin_io_format.hpp"
#include "velmora/language/policy.hpp"
#include "velmora/lyrics_panel/token_counter.hpp"
#include "velmora/main_window/debug_rows.hpp"
#include "velmora/main_window/exchange_warnings.hpp"
#include "velmora/main_window/failure_notices.hpp"
#include "velmora/main_window/import_request.hpp"
#include "velmora/main_window/input_frame.hpp"
#include "velmora/main_window/menu_texts.hpp"
#include "velmora/main_window/mode_switch.hpp"
#include "velmora/main_window/project_title.hpp"
#include "velmora/main_window/shortcut_gate.hpp"
#include "velmora/paths/app_paths.hpp"
#include "velmora/paths/workspace_claim.hpp"
#include "velmora/piano_roll/piano_roll_params.hpp"
#include "velmora/piano_roll/tempo_anchor.hpp"
#include "velmora/platform/window_app.hpp"
#include "velmora/project/render_settings.hpp"
#include "velmora/score/document.hpp"
#include "velmora/settings/app_settings.hpp"
#include "velmora/settings/render_progress.hpp"
#include "velmora/settings/settings_save_state.hpp"
#include "velmora/setup/setup_host.hpp"
#include "velmora/stem_export/stem_name.hpp"
#include "velmora/stem_export/stem_template_error.hpp"
#include "velmora/surface/timing_ux_options.hpp"
#include "velmora/undo/control_steps.hpp"
#include "velmora/undo/gesture_recorder.hpp"
#include "velmora/undo/undo_stack.hpp"
#include "velmora/workers/types/job_data.hpp"

namespace velmora::app {

class VelmoraApp {
  public:
    // Builds the object in this order, turning every failure into status
    // text: the start-up document (the project at `document_path`, else the
    // demo song), the active cast's default model, setup readiness, the
    // audio player, the timing display options of the active cast's language
    // module, the presence worker, the shared document and the saved
    // settings copy, the setup state, the workspace path, the preview
    // worker, the job lanes, the plugin registry, the language module and
    // the default F0 effect preset. A project that cannot be opened, and
    // `settings_problem` (why the settings file could not be read, when the
    // settings are defaults for that reason), go to the status, the warnings
    // and the render log, and stay in sight among the failures.
    [[nodiscard]] static std::unique_ptr<VelmoraApp> with_settings(
        settings::AppSettings settings, const std::optional<std::filesystem::path>& document_path,
        AppServices services, std::optional<std::string> settings_problem = std::nullopt);

    VelmoraApp(const VelmoraApp&) = delete;
    VelmoraApp& operator=(const VelmoraApp&) = delete;
    // Releases the player (joining its thread), the presence worker (a
    // bounded wait), then the lanes and the preview worker, whose channels
    // close so that their threads end after their current job. Saves nothing.
    ~VelmoraApp();

    // --- document -------------------------------------------------------

    // The shared snapshot; jobs and the undo history keep the versions they
    // were given. Every handle the object holds owns a non-const document.
    workers::DocumentSnapshot document;
    std::optional<std::filesystem::path> project_path;  // absent for the demo song
    // project_path's identity as last read or committed, which saves into it
    // check; replaced whenever another file becomes the project.
    workers::SharedIdentity project_identity;
    // The data folder's workspace this editor holds, or its own private one
    // while another editor holds that; released when the object goes, after
    // the lanes that work in it.
    std::optional<paths::WorkspaceClaim> workspace_claim;
    std::filesystem::path workspace_project_path;  // the claim's: the autosave target, not opened
    std::string lyrics_text;
    lyrics_panel::TokenCounter lyrics_tokens;  // the count of lyrics_text's words
    // The lyrics panel's "Fill every note" and "Auto-slur markers"; not saved.
    bool lyrics_fill_every_note = false;
    bool lyrics_auto_slur = false;
    std::set<score::NoteId> selection;
    foundation::EditorMode editor_mode = foundation::EditorMode::Plan;
    foundation::EditorMode previous_editor_mode = foundation::EditorMode::Plan;
    app_state::EditFlags edit;
    // An action waiting for the unsaved-changes question or for a save.
    std::optional<app_state::ShellAction> pending_action;
    bool run_pending_after_save = false;
    // Set by run_action(Quit), which discarded already: the close request
    // that follows is never held back.
    bool quit_latched = false;
    undo::UndoStack undo;
    // The central panel drives it around the piano roll; New and Open reset it.
    undo::GestureRecorder gestures;
    // One step per gesture of the controls that edit the document in place:
    // the action bar's tempo and seed fields and the voice rail; the frame
    // ends each gesture whose control let go.
    undo::ControlSteps control_steps;
    // The tempo anchor dialog is open while this holds a request: filled by
    // the central panel on the piano roll's ask, put back every frame with
    // the edited tempo until a button closes the dialog.
    std::optional<piano_roll::TempoAnchorRequest> tempo_anchor_request;
    // The piano roll's view and gesture state, and its edit tool.
    piano_roll::PianoRollState piano_roll;
    foundation::EditTool tool = foundation::EditTool::Pointer;

    // --- status ---------------------------------------------------------

    std::string status;
    std::vector<std::string> warnings;
    // A failed save, open, export or settings save, in sight until what it
    // is about succeeds again; the status line moves on meanwhile.
    main_window::FailureNotices failures;
    // What the last score import and the exports since could not keep,
    // listed in View › Warnings and counted as warnings until the next
    // import or until the document is replaced.
    main_window::ExchangeWarnings exchange_warnings;
    // A save that left voices without a render source, in sight below the
    // failures until a save has them all.
    std::optional<std::string> save_warning;
    // Another project taken up (opened, or begun anew): the rows about the
    // one before, its failures, its save's warning and its import's or
    // exports' warnings, go.
    void clear_project_notices();
    settings::RenderProgress render_progress;

    // --- settings -------------------------------------------------------

    settings::AppSettings settings;
    // Holds the copy the settings file is taken to hold.
    settings::SettingsSaveState settings_save;

    // --- language module and plugins ------------------------------------

    surface::TimingUxOptions timing_ux;
    std::vector<app_state::PluginAttributeRow> plugin_attributes;
    // The enabled language modules: (package id, label).
    std::vector<std::pair<std::string, std::string>> language_modules;
    // The import and export formats the installed plugins offer.
    std::vector<im_export::PluginIoFormat> plugin_io_formats;
    // The pitch-influence preset the inspector shows; cleared on every reload.
    std::optional<language::PitchInfluencePolicy> pitch_influence_policy;
    // The piano roll's phone-split display switch (its PianoRollState's
    // `show_phone_splits`): the module's toggle default when it loaded.
    bool show_phone_splits = true;
    std::optional<f0fxp::F0FxPreset> default_f0fx_preset;

    // --- groups ---------------------------------------------------------

    PreviewFields previews;
    TransportFields transport;
    PanelFields panels;
    std::optional<discord_presence::DiscordPresence> presence;  // absent when it could not start
    discord_presence::PresenceMode presence_mode = discord_presence::PresenceMode::On;

    // --- methods --------------------------------------------------------

    // The document for editing: copied first when another holder shares it.
    [[nodiscard]] score::ScoreDocument& make_document_unique();

    // The F0 effect catalogue of the rows' post-pitch packages.
    [[nodiscard]] static f0fxp::F0FxCatalog f0fx_catalog(
        std::span<const app_state::PluginAttributeRow> rows);
    // With a default preset held: applies a copy of it to the channel's cast
    // of the document made unique. Without one nothing happens and nothing
    // is copied.
    void apply_default_f0fxp(score::MidiChannel channel);

    // Queues the job and shows the label: the label itself when no lane was
    // running a job, else "Queued · {label}"; a refused job shows
    // "Background worker unavailable" and gives no id.
    std::optional<workers::TaskId> submit_io(workers::IoJob job, std::string_view label);

    // The saved project's path, for ImportReference ("import a reference
    // track") and CompactCache ("compact the project"). Without a project
    // file, or with unsaved edits, it tells the user why not (status and a
    // level-3 render-log line), keeps the purpose as the pending action and
    // gives nothing.
    [[nodiscard]] std::optional<std::filesystem::path> require_saved_project(
        app_state::ShellAction purpose);

    // The render settings every engine job is handed.
    [[nodiscard]] project::VocalRenderSettings vocal_render_settings() const;

    // --- language module reload ----------------------------------------

    // For the active cast: the module list, the module's display options,
    // the plugin attribute rows (the module's first, then every other
    // enabled package's), the layers of disabled packages switched off in
    // every cast, and the plugin formats. A module that cannot be loaded
    // becomes the status, the only warning and a render-log warning, and
    // clears the previews it would have fed. Marks the plan, the phone rows
    // and the sound stale. Blocks while the module answers, within its
    // per-call limits.
    void reload_language_engine(const paths::AppPaths& paths);

    // After the plugins changed (a toggle or update in the plugins window,
    // a rescan's result): reload_language_engine, then in Timing or Pitch
    // the pitch refresh, in Plan the F0 curve shown marked pending and the
    // sound stale.
    void plugin_change_refresh(const paths::AppPaths& paths);

    // --- undo, actions and the clipboard note plan ----------------------

    // One action's undo step, from checkpoint() until the action returns. It
    // holds the document as the action found it; when it ends it pushes that
    // document and raises the edit flags, only if the document then holds
    // other values (`score::same_values`). An action that changed nothing
    // leaves the history, the redo list, a running gesture's pending
    // snapshot and the marks as they were. Each action keeps its own, so two
    // actions in one frame are two steps.
    class [[nodiscard]] Checkpoint {
      public:
        Checkpoint(const Checkpoint&) = delete;
        Checkpoint& operator=(const Checkpoint&) = delete;
        Checkpoint(Checkpoint&&) = delete;
        Checkpoint& operator=(Checkpoint&&) = delete;
        ~Checkpoint();
        // Whether the document now holds other values than it did when the
        // step began.
        [[nodiscard]] bool changed() const;

      private:
        friend class VelmoraApp;
        explicit Checkpoint(VelmoraApp& app) : app_(&app), before_(app.document) {}

        VelmoraApp* app_;
        workers::DocumentSnapshot before_;
    };
    // Taken before every edit that is its own step, and kept by the action
    // until it returns.
    [[nodiscard]] Checkpoint checkpoint();
    // Step through the history: the documents swap, the selection empties,
    // the edit flags rise and the status is "Undo" or "Redo". With nothing
    // to step to, nothing changes. A gesture still running (a fader or a
    // field held, a drag on the piano roll) ends first, its step as it
    // stands.
    void do_undo();
    void do_redo();
    // Ends every running gesture: the held control lets go, and a piano-roll
    // drag commits its step.
    void end_running_gestures();
    // After the document was stepped to another version: the voices whose
    // casts now differ from `before` in what their audio is rendered from
    // lose it, the mix goes to the player again, and the language engine is
    // reloaded when the active voice's language changed.
    void follow_cast_changes(std::span<const score::VocalCast> before);
    // Runs one numbered action (see ShellAction).
    void run_action(app_state::ShellAction action);
    // The answer to the unsaved-changes question about pending_action.
    // Discarding runs the action, except that ImportReference and
    // CompactCache, which need the edits saved, are only forgotten, and that
    // Open leaves the edits marked unsaved until a project is opened.
    void answer_pending_action(app_state::UnsavedAnswer answer);
    // Gives the channel's cast a voice model and makes it the default; no
    // undo step.
    void assign_model(score::MidiChannel channel, std::string_view model_id, std::string_view name,
                      const std::filesystem::path& path);
    // Queues the save of the document, with the lyrics and the creator
    // filled in; false when the job was refused.
    bool save_project(bool save_as);
    // Queues the export of the active voice's phone labels.
    void export_labels();
    // Queues the document's export through a built-in format (MIDI or
    // MusicXML) to a file the save dialog asks for, proposed as the
    // document's name with `extension`.
    void export_score(im_export::FormatHint hint, std::string label, std::string extension);
    // Submits the front of the setup install queue.
    void submit_next_setup_model();
    // The setup flow's submitter: each SetupJob as its job, straight to the lanes.
    [[nodiscard]] setup::SubmitJob setup_submitter();
    // Replaces one channel's notes, cast, timebase and meter with those of the
    // imported document, the other channels keeping their times in seconds.
    // The imported notes are numbered from next_id: when fewer fresh ids are
    // left than they need (score::fresh_ids_left), nothing changes and false
    // is given.
    [[nodiscard]] bool replace_imported_channel(score::MidiChannel channel,
                                                const workers::DocumentSnapshot& imported);
    // The editor mode becomes `target`. Entering Timing drops the lyric
    // edits, marks the plan and the phone rows stale, logs the rebuild and
    // previews the next generation; Pitch drops the edits and previews when
    // the mode changed; Plan changes nothing else. The Timing key in Timing
    // does nothing, the selector's Timing segment still drops the edits.
    void switch_editor_mode(foundation::EditorMode target, main_window::ModeSwitchSource source);
    // The frame's shortcuts over `keys` (main_window::handle_shortcuts and
    // the fixed chords): the developer toggle always; unless the gate is
    // closed, the copy chord, the paste chord (the only clipboard read), then
    // each keymap row in its fixed order, at most once, the typing keys left
    // out while the gate holds them off. The zoom rows anchor in a
    // `display_width` wide window.
    void dispatch_shortcuts(const main_window::InputFrame& keys, main_window::ShortcutGate gate,
                            float display_width);
    // New, Open and Quit: kept as the pending action while edits are
    // unsaved, else run at once.
    void run_guarded(app_state::ShellAction action);
    // The selection becomes every note of the active channel.
    void select_all_active();
    // One undo step: the selected notes removed and the selection emptied;
    // with nothing selected, nothing changes.
    void delete_selection();
    // One undo step: the selected notes slurred in ascending id order; the
    // selection stays. No step when no slur changes.
    void slur_selected();
    // Puts the selected notes on the clipboard as a note plan.
    void copy_selected_notes();
    // Places a note plan's notes on the active channel at the playhead, as
    // one undo step; a plan none of whose notes fits changes nothing.
    void paste_note_plan(std::string_view text);

    // --- the score import dialog (src/view/import_dialog.cpp) ----------------

    // The dialog's frame, after the main panels: while `panels.import_dialog`
    // holds a state, the window "Import score" (not collapsible, not
    // resizable, no close button, 460 points wide); then Cancel empties the
    // state with "Import cancelled", and Import empties it and queues the
    // "Import score" job with the plugin formats.
    void import_dialog_frame();
    // The dialog's body over `state`; a button writes `action`.
    void show_import_dialog(app_state::ImportDialogState& state, bool musicxml,
                            settings::ModelNameMode name_mode,
                            std::optional<main_window::ImportDialogAction>& action);

    // --- the tempo anchor dialog (src/view/tempo_dialog.cpp) -----------------

    // The dialog's frame, after the central panel and the score import
    // dialog: with a request, takes it out and draws the window "Tempo
    // anchor" centred on the display; Apply and Remove edit the tempo map
    // keeping every note's seconds, as one undo step, with the change marks
    // and the preview reset when the document changed, and the status;
    // Cancel closes it; without a button the request is put back with the
    // edited tempo.
    void tempo_dialog_frame();
    // The dialog's body: the label, the tempo field (20 to 400) and the
    // buttons, Remove only off tick 0; a button sets `action`.
    void show_tempo_edit_dialog(double& bpm, std::uint32_t tick,
                                std::optional<std::uint64_t> ticks_per_bar,
                                piano_roll::TempoDialogAction& action);

    // --- audition transport, tracks and mix -----------------------------

    // Pauses at the playhead the anchor reached by `now` ("Paused"), or plays
    // from the playhead ("Playing…"); without a player only the transport
    // runs. Asks for a repaint either way.
    void toggle_playback(std::chrono::steady_clock::time_point now);
    // Stopped at tick 0, the player too.
    void stop_and_rewind();
    // The playhead to the tick clamped to the song (0 … max(last note end,
    // 16 × ppq)), re-anchored when playing, and the player seeked there: the
    // one seek of every panel and shortcut.
    void seek_playhead(double tick);
    // Drops every audition track and held stem, and the player's tracks.
    void clear_audition_tracks();
    // Hands the player a copy of the audition tracks, which stops it: the
    // transport stops with it (not playing, no anchor; the playhead stays),
    // so nothing says "playing" while nothing sounds. Without a player only
    // the transport stops.
    void send_audition_tracks();
    // Drops the stems (and held stems) of these voices; when one was loaded,
    // stops, rewinds and hands the player the rest.
    void invalidate_audition_channels(std::span<const score::MidiChannel> channels);
    // One entry per audition track, in order: a voice track takes its cast's
    // gain, pan, mute and solo (track_ids.hpp); any other its delivered
    // reference mix, else unity.
    [[nodiscard]] std::vector<playback::TrackMix> audition_mix() const;
    // Sends audition_mix to the player; without one it is dropped.
    void publish_audition_mix_params();
    // The tracks of every channel with a note or a reference recording, ascending.
    [[nodiscard]] static std::vector<std::string> audition_track_ids_for(
        const score::ScoreDocument& doc);

    // --- bake, stem export and reference jobs ---------------------------

    // Queues the bake of every channel with notes into the workspace
    // project, tracking the active voice (bake status Queued), handed the
    // held stems (transport_fields.hpp) so that it reads only those that
    // changed.
    void render_mix();
    // submit_stem_export of every channel with notes.
    void export_all_stems();
    // Names the channels' stems and queues their export; no channel, or a
    // template error, becomes the status instead.
    std::optional<workers::TaskId> submit_stem_export(std::span<const score::MidiChannel> channels,
                                                      bool single, std::string_view label);
    // The stems' file names from the document's template, in the channels' order.
    [[nodiscard]] std::expected<std::vector<stem_export::StemName>, stem_export::StemTemplateError>
    stem_file_names(std::span<const score::MidiChannel> channels) const;
    // The saved file's name without ".velmora" (ASCII case ignored), else the
    // document's name.
    [[nodiscard]] std::string stem_project_name() const;
    // Queues the import of a recording into the first free channel of a
    // saved project that no undo step casts as a recording either.
    void import_reference();
    // The channels whose reference recordings the project keeps: those the
    // document, an undo or redo step, the running gesture's first document
    // or a reference import still on its way casts as the reference-audio
    // voice.
    [[nodiscard]] workers::ChannelSet kept_reference_channels() const;
    // Queues the removal of a channel's reference recording from the project.
    std::optional<workers::TaskId> submit_reference_deletion(score::MidiChannel channel,
                                                             workers::DocumentSnapshot doc);
    // Keeps the document handed to a job under its task (jobs.documents).
    void remember_job_document(workers::TaskId task, workers::DocumentSnapshot doc);
    // The ONNX Runtime library the settings choose, handed to the engine jobs.
    [[nodiscard]] std::optional<std::filesystem::path> active_runtime_library() const;

    // --- debounced engine previews and the playhead ------------------------

    // A new preview request of `generation`: arms the timing deadline (the
    // pitch one at once in Pitch mode) and resets the bake status.
    void schedule_engine_preview(std::uint64_t generation);
    // Follows the timing preview of `generation` with a pitch preview; a
    // result of another generation does nothing.
    void schedule_engine_pitch(std::uint64_t generation);
    // A pitch-only request after an F0 effect chain change: a new generation,
    // and every preview task still running or waiting is cancelled.
    void schedule_pitch_fx_refresh();
    void clear_f0_vis_buf();
    void publish_f0_vis_buf(std::string track_id, render_data::RenderedF0 curve);
    // Submits the engine preview whose deadline has passed, the timing one
    // first; a deadline still ahead asks for a frame at its time.
    void fire_preview_deadlines(std::chrono::steady_clock::time_point now);
    // While playing: moves the playhead from the anchor and ends playback at
    // the later of the song's and the audio's end.
    void advance_playhead(std::chrono::steady_clock::time_point now);

    // --- job polling and results ------------------------------------------

    // The frame's drain of the lanes (JobPoller::poll), every result handed
    // to handle_io_result.
    void poll_io();
    // Applies one finished job to the document, the audio, the previews,
    // the status line, the render progress and the setup wizard, and queues
    // its follow-up jobs; asks for a repaint after every result.
    void handle_io_result(workers::IoResult result, const ResultOrigin& origin);
    // preview_in_flight = an engine preview runs or waits.
    void recompute_preview_in_flight();
    // The user's cancel of a task: remembered, so that a multi-phase job
    // ends between its phases, then asked of the lanes; true when the lanes
    // escalated (see JobPoller::cancel_task).
    bool cancel_task(workers::TaskId task);

    // --- the per-frame update (src/view/) ----------------------------------

    // One frame of the main window, its seventeen steps in order: the start
    // instant, the capture's completion (a written capture quits through
    // run_action(Quit)), the repaint policy, job polling, the preview
    // deadlines, the playhead, the shortcuts, the window title, the title
    // bar, the close guard, the windows, the panels, the import and tempo
    // dialogs, the end-of-frame repaint, the capture countdown and the
    // frame-time sample. The capture's lines go to `capture_report`.
    void ui(const platform::FrameEvents& events, std::ostream& capture_report);

    // A cancel request is raised on any of the three lanes.
    [[nodiscard]] bool cancel_raised();

    // The chrome's bodies (src/view/status_bar.cpp): the status row; the
    // render status strip, which opens the Tasks window and the render log;
    // the Tasks window's list, which fills `cancel` with the task whose
    // Cancel was clicked.
    void show_status_row();
    void show_render_status();
    void show_task_list(std::optional<workers::TaskId>& cancel);
    // The "Debug" window's body (src/view/debug_panel.cpp): the grid over
    // `inputs`, the focused node, the legend and the render progress's
    // developer controls.
    void show_debug_panel(const main_window::DebugInputs& inputs);

    // The plugins window (src/view/plugins_host.cpp) while `frame.show_plugins`
    // is set: the paths discovered afresh, the window over `panels.plugins_ui`,
    // its warnings into the render log, then the "Rescan plugins" job it asked
    // for (a refusal's text becomes the status; the window keeps
    // "Reloading…") and the plugin-change refresh.
    void plugins_window_frame();

    // The File, Edit, View and Help menus into the current menu row
    // (src/view/menus.cpp), with the shortcut labels of this frame's keymap.
    void show_menus();

    // --- the action bar (src/view/action_bar.cpp) ---------------------------

    // The "toolbar" panel's body at width tier `tier`: the left cluster, an
    // 8-point gap and the project cluster at the right end, two child areas
    // laid out left to right (action_bar.hpp of the main window).
    void show_action_bar(std::uint8_t tier);
    // After a tempo edit: a new preview generation, both deadlines cleared,
    // the engine timing preview dropped, and the pitch curve shown marked stale.
    void reset_engine_previews();

    // The inspector host's Pitch FX preset commands.
    enum class PresetCommand : std::uint8_t { Load, SaveAs, SetAsDefault };
    // Submits the command's job on the filesystem lane with the repaint
    // handle; a refusal becomes the status, an acceptance changes nothing.
    void submit_preset_command(PresetCommand command);
    // After the inspector reported a change against `before`: the undo step
    // of its gesture (one for a whole drag), the unsaved and sound marks, and
    // the refresh the change calls for.
    void apply_inspector_change(workers::DocumentSnapshot before);
    // After the voice mixer: when the active channel is no longer `before`
    // and the rail did not reload this frame already, reloads the language
    // engine with the refresh marks kept as they were, then marks the plan
    // and the phone rows stale for the new voice (the sound stays as it was).
    void reload_after_voice_change(score::MidiChannel before, bool rail_reloaded);

    // --- the central panel (src/view/central_panel.cpp) ---------------------

    // The central panel's body in `area` (screen coordinates of the current
    // window), once per frame: sends the phone orchestration preview when
    // the plan is stale, takes in the newest answer of the current
    // generation (the gap counts, the plan failure, the engine preview
    // request), rebuilds the timed phone rows, draws the piano roll and the
    // developer windows, and applies the roll's outcome: the gesture's undo
    // step and marks, the tempo anchor request, the seek and the phoneme
    // editor.
    void show_central_panel(const foundation::Rect& area);
    // Its last step, over the piano roll's outcome: after_roll and the
    // marks, the tempo anchor request in (bpm, tick), seek_playhead, and the
    // phoneme editor opened on a note (or released).
    void apply_roll_outcome(const piano_roll::PianoRollOutcome& out, bool primary_released);

    // Every job the object queues goes through here, so that its result's
    // origin names its kind; the dialog hosts (dialog_hosts.hpp) queue theirs
    // here too.
    std::expected<workers::TaskId, workers::SubmitError> queue_job(workers::IoJob job,
                                                                   workers::RepaintHandle repaint);

    // The File, Edit, View and Help menu buttons into the current row
    // (src/view/title_bar.cpp), after which the row's cursor lies past Help.
    void menustrip();

    FrameFields frame;
    ActionBarFields action_bar;
    // The floating windows' view state and the bodies other views draw
    // (dialog_fields.hpp); what the frame does with their answers is
    // dialog_hosts.hpp.
    DialogFields dialogs;

    [[nodiscard]] const AppServices& services() const { return services_; }
    // The repaint handle for jobs and workers; cut off when the object drops.
    [[nodiscard]] workers::RepaintHandle repaint_handle() const { return repaint_; }

    // What polling keeps between frames: the tracked task, the cache
    // counters, the cancel requests and a deferred result.
    JobPoller polling;
    // The jobs' side: declared last, so that the lanes start after the rest.
    JobFields jobs;

  private:
    // The frame's steps and panels (src/view/).
    void trace_step(std::string_view step);
    void trace_panel(std::string_view panel);
    void frame_capture_completion(const platform::FrameEvents& events, std::ostream& report);
    void frame_repaint_policy();
    void frame_poll_io();
    void frame_shortcuts();
    void frame_window_title();
    void frame_title_bar();
    void frame_close_guard(const platform::FrameEvents& events);
    // Step 9's bodies (src/view/title_bar.cpp): the custom bar in `bar`
    // (points), true when its close button was clicked; the plain menu bar.
    bool show_title_bar(const foundation::Rect& bar, const main_window::ProjectTitle& title);
    void show_os_menu_bar();
    // A drag moves the window with the pointer; a double click toggles maximise.
    void handle_drag_region(const foundation::PointerResponse& response, bool maximised);
    void frame_windows();
    void frame_panels();
    void frame_import_dialog();
    void frame_tempo_dialog();
    void frame_end_repaint();
    void frame_capture_countdown();
    void frame_sample(std::chrono::steady_clock::time_point start);
    void panel_toolbar();
    void panel_status();
    void panel_lyrics();
    void panel_inspector();
    void panel_meters();
    void panel_voice_mixer();
    void panel_render_status();
    void panel_tasks();
    void panel_central();
    void panel_render_log();
    void log_retarget_notice();
    void menu_file(const main_window::MenuShortcutLabels& labels);
    void menu_import_export(const main_window::MenuShortcutLabels& labels);
    void menu_edit(const main_window::MenuShortcutLabels& labels);
    void menu_view(const main_window::MenuShortcutLabels& labels);
    void menu_help(const main_window::MenuShortcutLabels& labels);

    void show_action_bar_left(std::uint8_t tier);
    void show_action_bar_tempo();
    void show_action_bar_seed(std::uint8_t tier);
    void show_mode_selector(bool labels);
    void show_plan_tools();
    void show_current_tool_button();
    void show_selected_tool_popup();
    void show_apply_scope_selector();
    void show_plan_apply_options();
    void show_timing_apply_options();
    void show_timeline_controls();
    void show_quantize_options();
    void show_overflow_timeline_controls();
    void show_project_cluster(std::uint8_t tier);
    void show_more_actions(std::uint8_t tier);
    void show_timing_actions();
    void central_send_preview();
    void central_take_preview();
    void central_rebuild_rows(bool timing_drag, const std::string& active_track);
    void central_dev_tools();
    [[nodiscard]] voice_rail::PortraitTextures& portrait_textures();
    [[nodiscard]] const voice_rail::RailActions& rail_actions();

    // Steps 1 to 9 of start-up, computed before the object exists.
    struct Startup;
    // The effect of each job result, one overload per result (result_rows.hpp).
    struct ResultRows;
    VelmoraApp(AppServices services, Startup startup);

    void load_plugin_registry(const paths::AppPaths& paths);
    void load_default_f0fx_preset(const paths::AppPaths& paths);

    AppServices services_;
    std::shared_ptr<RepaintRelay> repaint_;
};

}  // namespace velmora::app
