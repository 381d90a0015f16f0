// The shortcut dispatch: the developer toggle always, then behind the gate
// the copy and paste chords and the keymap's rows in their fixed order.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "velmora/app/velmora_app.hpp"
#include "velmora/app/zoom_step.hpp"
#include "velmora/main_window/shortcut_match.hpp"

namespace velmora::app {

namespace {

using settings::KeyAction;

// The voice rows: the active channel, the selection emptied, the plan and
// phone rows stale. No undo step, no engine reload.
void select_voice(VelmoraApp& app, int channel) {
    // The clamp lets callers step past either end: previous from channel 0 asks for -1 and stays
    // at 0, next from 15 asks for 16 and stays at 15. The status counts from one, so channel 0
    // reads as Voice 1.
    const auto value = static_cast<std::uint8_t>(std::clamp(channel, 0, 15));
    app.make_document_unique().active_channel = score::MidiChannel{value};
    app.selection.clear();
    app.edit.plan_preview_stale = true;
    app.edit.phone_rows_stale = true;
    app.status = fmt::format("Voice {}", value + 1);
}

}  // namespace

// Replaces the selection with the ids of the active channel's notes; notes selected on other
// channels drop out, and a channel without notes leaves it empty.
void VelmoraApp::select_all_active() {
    const score::MidiChannel active = document->active_channel;
    std::set<score::NoteId> ids;
    for (const score::Note& note : document->notes) {
        if (note.channel == active) {
            ids.insert(note.id);
        }
    }
    selection = std::move(ids);
}

// The checkpoint is taken first and pushes its undo step on return, provided the document's values
// changed. The selection is emptied afterwards, since remove_notes reads it.
void VelmoraApp::delete_selection() {
    const Checkpoint step = checkpoint();
    make_document_unique().remove_notes(selection);
    selection.clear();
}

// Passes the selected ids in the set's order, as one undo step. The selection is kept, so the same
// notes can be edited again.
void VelmoraApp::slur_selected() {
    const Checkpoint step = checkpoint();
    make_document_unique().slur_selection(
        std::vector<score::NoteId>(selection.begin(), selection.end()));
}

// Matches the frame's keys once and then tests each action against that result. Several rows may
// fire in one pass, and a later row sees the state an earlier one left, so the order of the blocks
// is part of the behaviour.
void VelmoraApp::dispatch_shortcuts(const main_window::InputFrame& keys,
                                    main_window::ShortcutGate gate, float display_width) {
    // TypingKeysOff filters the input before matching, so keymap and fixed chords lose the same
    // keys. The rows themselves need no further check of this gate.
    const main_window::InputFrame input = gate == main_window::ShortcutGate::TypingKeysOff
                                              ? main_window::without_typing_keys(keys)
                                              : keys;
    const main_window::FiredActions pressed =
        main_window::handle_shortcuts(input, settings.keybinds);
    const main_window::FixedChords chords = main_window::fixed_chords(input);
    const auto on = [&](KeyAction action) { return main_window::fired(pressed, action); };

    if (on(KeyAction::DebugToggle)) {
        frame.show_dev_tools = !frame.show_dev_tools;
        status = frame.show_dev_tools ? "Debug mode ON — F12 to hide" : "Debug mode OFF";
    }
    // Everything below is blocked by a closed gate; the developer toggle above has already run.
    if (gate == main_window::ShortcutGate::Closed) {
        return;
    }
    // Copy comes before paste and delete, so it takes the notes while they are still selected.
    if (chords.copy) {
        copy_selected_notes();
    }
    if (chords.paste) {
        // Read only now: an X11 read waits for the clipboard's owner.
        if (std::optional<std::string> text = services_.platform.clipboard.get()) {
            paste_note_plan(*text);
        }
    }

    if (on(KeyAction::PlayPause)) {
        toggle_playback(services_.platform.clock.steady_now());
    }
    if (on(KeyAction::SeekStart)) {
        seek_playhead(0.0);
    }
    if (on(KeyAction::SeekEnd)) {
        const std::uint32_t bars = document->ppq * 16U;
        seek_playhead(static_cast<double>(std::max(document->max_tick(), bars)));
    }
    // The keymap's row and the fixed chord share one test, so both firing in the same frame still
    // delete once.
    if (on(KeyAction::Delete) || chords.remove) {
        delete_selection();
    }
    // Redo is tested first and excludes undo, so a frame that matches both takes a single step
    // through the history.
    if (on(KeyAction::Redo) || chords.redo) {
        do_redo();
    } else if (on(KeyAction::Undo)) {
        do_undo();
    }
    // The status counts the new selection, so it must be written after the select.
    if (on(KeyAction::SelectAll)) {
        select_all_active();
        status = fmt::format("Selected {} notes", selection.size());
    }
    if (on(KeyAction::ClearSelection) && !selection.empty()) {
        selection.clear();
    }
    // An empty selection is skipped, which keeps the status from reporting zero slurred notes.
    if (on(KeyAction::SlurSelection) && !selection.empty()) {
        const std::size_t count = selection.size();
        slur_selected();
        status = fmt::format("Slurred {} notes", count);
    }
    using main_window::ModeSwitchSource;
    if (on(KeyAction::ModePlan)) {
        switch_editor_mode(foundation::EditorMode::Plan, ModeSwitchSource::Keys);
    }
    if (on(KeyAction::ModeTiming)) {
        switch_editor_mode(foundation::EditorMode::Timing, ModeSwitchSource::Keys);
    }
    if (on(KeyAction::ModePitch)) {
        switch_editor_mode(foundation::EditorMode::Pitch, ModeSwitchSource::Keys);
    }
    // Tool keys work in Plan mode only. The mode rows come first, so this test uses the mode as
    // they left it.
    if (editor_mode == foundation::EditorMode::Plan) {
        static constexpr std::array<std::pair<KeyAction, foundation::EditTool>, 5> kTools{{
            {KeyAction::ToolPointer, foundation::EditTool::Pointer},
            {KeyAction::ToolPencil, foundation::EditTool::Pencil},
            {KeyAction::ToolEraser, foundation::EditTool::Eraser},
            {KeyAction::ToolSplit, foundation::EditTool::SplitJoin},
            {KeyAction::ToolSlur, foundation::EditTool::Slur},
        }};
        // There is no early exit: if two tool keys fire together, the later row in the table wins.
        for (const auto& [action, chosen] : kTools) {
            if (on(action)) {
                tool = chosen;
            }
        }
    }
    // The two factors are reciprocal, 1.25 × 0.8 = 1, so a step in and a step out cancel as
    // factors.
    if (on(KeyAction::ZoomIn)) {
        zoom_step(piano_roll, 1.25f, display_width);
    }
    if (on(KeyAction::ZoomOut)) {
        zoom_step(piano_roll, 0.8f, display_width);
    }
    if (on(KeyAction::ZoomReset)) {
        zoom_reset(piano_roll);
    }
    if (on(KeyAction::ToggleAllVoices)) {
        frame.show_all_voices = !frame.show_all_voices;
        status = frame.show_all_voices ? "Show all voices ON" : "Show all voices OFF";
    }
    if (on(KeyAction::ToggleWarnings)) {
        frame.show_warnings = !frame.show_warnings;
    }
    if (on(KeyAction::ToggleVoiceMixer)) {
        frame.voice_mixer_expanded = !frame.voice_mixer_expanded;
    }
    // This row and the next only open their windows; pressing the key again does not close them.
    if (on(KeyAction::Settings)) {
        frame.show_settings = true;
    }
    if (on(KeyAction::Casts)) {
        panels.show_casts = true;
    }
    // New, Open and Quit pass through run_guarded instead of acting directly.
    if (on(KeyAction::New)) {
        run_guarded(app_state::ShellAction::NewDocument);
    }
    if (on(KeyAction::Open)) {
        run_guarded(app_state::ShellAction::Open);
    }
    // Save as is tested first, so a frame matching both rows saves once, with the flag set.
    if (on(KeyAction::SaveAs)) {
        (void)save_project(true);
    } else if (on(KeyAction::Save)) {
        (void)save_project(false);
    }
    if (on(KeyAction::ImportScore)) {
        (void)submit_io(workers::ChooseScore{}, "Importing MIDI…");
    }
    if (on(KeyAction::ExportLabels)) {
        export_labels();
    }
    if (on(KeyAction::ExportStems)) {
        export_all_stems();
    }
    if (on(KeyAction::Bake)) {
        render_mix();
    }
    if (on(KeyAction::Quit)) {
        run_guarded(app_state::ShellAction::Quit);
    }
    // Voice keys are found by offset: the ten voice actions must stay consecutive in KeyAction,
    // starting at Voice1. Offset 9 selects channel 9, shown as Voice 10. Channels above that are
    // reached by the next row.
    const auto first_voice = static_cast<std::size_t>(KeyAction::Voice1);
    for (std::size_t i = 0; i < 10; ++i) {
        if (pressed.test(first_voice + i)) {
            select_voice(*this, static_cast<int>(i));
        }
    }
    if (on(KeyAction::VoicePrev)) {
        select_voice(*this, static_cast<int>(document->active_channel.value) - 1);
    }
    if (on(KeyAction::VoiceNext)) {
        select_voice(*this, static_cast<int>(document->active_channel.value) + 1);
    }
}

}  // namespace velmora::app
