#pragma once

// What the central panel hands the piano roll every frame, and what the
// piano roll hands back.

#include <cstdint>
#include <optional>
#include <set>
#include <span>

#include "velmora/foundation/tools.hpp"
#include "velmora/piano_roll/phone_owner_index.hpp"
#include "velmora/piano_roll/piano_roll_state.hpp"
#include "velmora/piano_roll/timing_lanes.hpp"
#include "velmora/render_data/bake_status.hpp"
#include "velmora/render_data/engine_timing_track.hpp"
#include "velmora/render_data/rendered_f0.hpp"
#include "velmora/score/document.hpp"
#include "velmora/settings/app_settings.hpp"
#include "velmora/sinsy/phone_event.hpp"

namespace velmora::piano_roll {

// The frame's inputs. The document, state, selection and lyric editor are
// written; everything else is read.
struct PianoRollParams {
    std::span<const sinsy::PhoneEvent> phone_events;  // the active voice's timed phones
    // The owners of `phone_events`, built with them; without one the frame
    // builds its own.
    const PhoneOwnerIndex* phone_owner_index = nullptr;
    double playhead_tick = 0.0;
    // Present only when it belongs to the active voice.
    const render_data::EngineTimingTrack* engine_timing = nullptr;
    // `engine_timing` aligned with `phone_events`, built with either; without
    // one the frame builds its own.
    const TimingLanes* timing_lanes = nullptr;
    const render_data::RenderedF0* f0_vis = nullptr;
    // The engine preview being tracked; shown only for the active voice.
    const render_data::BakeStatus* bake_status = nullptr;
    score::ScoreDocument& document;
    PianoRollState& state;
    std::set<score::NoteId>& selection;
    InlineLyricEditor& lyric_editor;
    float auto_follow_dock = 0.18f;  // fraction of the grid width
    float seek_dock_px = 10.0f;
    foundation::EditTool tool = foundation::EditTool::Pointer;
    // Why the engine lanes are empty: 1 nothing to infer, 2 no language
    // plan, 3 running, 4 not requested (0 reads as 4).
    std::uint8_t engine_status = 4;
    score::Quantize quantize = score::Quantize::Eighth;
    settings::SeekDockMode seek_dock = settings::SeekDockMode::GridAndNotes;
    foundation::EditorMode mode = foundation::EditorMode::Plan;
    bool snap_notes = true;
    bool show_all_voices = false;  // other channels' notes are drawn and can be hit
    bool playing = false;
    bool auto_follow = true;
    bool pitch_fx_pending = false;
    bool preview_stale = false;  // the document changed since the preview was asked for
    bool debug_overlay = false;  // the F12 flag
};

// A request to open the tempo dialog for one point.
struct TempoDialogRequest {
    std::uint32_t tick = 0;
    double bpm = 0.0;

    bool operator==(const TempoDialogRequest&) const = default;
};

// What happened in the frame, for the central panel to apply.
struct PianoRollOutcome {
    std::optional<score::NoteId> clicked_note;  // a Plan-mode click hit this note
    bool close_phone_editor = false;            // the inline lyric editor opened
    std::optional<score::NoteId> open_phone_editor;
    std::optional<double> seek;  // a tick
    std::optional<TempoDialogRequest> tempo_dialog;
    bool changed = false;  // the document was edited outside a drag gesture

    bool operator==(const PianoRollOutcome&) const = default;
};

}  // namespace velmora::piano_roll
