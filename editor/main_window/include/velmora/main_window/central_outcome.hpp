#pragma once

#include <span>

#include "velmora/app_state/edit_flags.hpp"
#include "velmora/app_state/inspector_state.hpp"
#include "velmora/score/document.hpp"
#include "velmora/score/note.hpp"
#include "velmora/sinsy/phone_event.hpp"

namespace velmora::main_window {

// A piano-roll gesture runs while a drag other than the playhead's holds, or
// while a box selection is being pulled.
[[nodiscard]] bool gesture_running(bool drag_held, bool drag_is_seek, bool marquee_pending);

// The marks a piano-roll frame raises on `flags`: the end of every gesture
// marks the project unsaved, the plan, the phone rows and the sound stale,
// even when nothing changed; an edit marks all but the plan during a
// boundary drag, whose rows are rebuilt every frame and whose plan is asked
// for when it ends.
void raise_roll_marks(app_state::EditFlags& flags, bool gesture_ended, bool changed,
                      bool timing_shift);

// Opens the phoneme editor on `note`: its text is the note's phone override,
// else the phones `rows` plan for it joined by ",", empty for a note the
// document no longer has; the inline lyric editor closes.
void open_phone_editor(app_state::InspectorState& inspector, const score::ScoreDocument& document,
                       score::NoteId note, std::span<const sinsy::PhoneEvent> rows);

}  // namespace velmora::main_window
