#pragma once

#include <cstdint>
#include <span>

#include "velmora/app_state/inspector_state.hpp"
#include "velmora/score/document.hpp"
#include "velmora/score/note.hpp"
#include "velmora/sinsy/display_plan.hpp"

namespace velmora::phoneme_palette {

// What the phoneme editor's controls asked for in one frame. It starts at
// `None` each frame; the controls write it in drawing order and the last
// write wins.
enum class PhoneEditAction : std::uint8_t {
    None = 0,
    Open = 1,             // "Edit phones…"
    Edited = 2,           // the text field or the palette changed the text
    Apply = 3,            // "Apply" or Enter
    ApplySamePhrase = 4,  // "Same phrase ({})"
    ClearOverride = 5,    // "Reset auto" or "Auto"
    Close = 6,            // "Cancel" or Escape
};

// Carries out the frame's action for `note` (the copy the section drew), with
// the frame's display plan and same-phrase targets; returns whether the
// document changed.
// - `Open`: `phoneme_text` := the note's stored override when it has one,
//   else the plan's phone names joined by ","; `phoneme_edit_note` := the
//   note. Not a change.
// - `Apply`: the trimmed `phoneme_text` (no override when blank) becomes the
//   note's override, unchecked; the editor closes. A change.
// - `ApplySamePhrase`: the same value goes to every target found in the
//   document (ids not found are skipped); `retargeted_offset_notes` := how
//   many of them have `timing_boundary_offsets`, or none when no one has; the
//   editor closes. A change.
// - `ClearOverride`: the note's override is removed; the editor closes. A
//   change.
// - `Close`: the editor closes, the text is kept. Not a change.
// - `None`, `Edited`: nothing.
// A change needs the note (or a target) in the document; without one nothing
// is written and the editor closes all the same.
[[nodiscard]] bool apply_phone_edit_action(score::ScoreDocument& document,
                                           app_state::InspectorState& state,
                                           const score::Note& note, const sinsy::DisplayPlan& plan,
                                           std::span<const score::NoteId> targets,
                                           PhoneEditAction action);

}  // namespace velmora::phoneme_palette
