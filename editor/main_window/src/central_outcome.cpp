/*
 * Turns what happened in the central panel into changes of editor state: the edit flags and the
 * inspector's phoneme editor.
 */
#include "velmora/main_window/central_outcome.hpp"

#include <string>
#include <utility>

#include "velmora/sinsy/display_plan.hpp"

namespace velmora::main_window {

bool gesture_running(bool drag_held, bool drag_is_seek, bool marquee_pending) {
    // A held seek drag only moves the playhead, so it does not count.
    return (drag_held && !drag_is_seek) || marquee_pending;
}

void raise_roll_marks(app_state::EditFlags& flags, bool gesture_ended, bool changed,
                      bool timing_shift) {
    // The end of a gesture raises every flag, whatever `changed` says; a change without it raises
    // them singly, and a timing shift leaves the plan preview flag as it was.
    if (gesture_ended) {
        flags.raise_all();
    }
    if (changed) {
        flags.unsaved = true;
        flags.sound_stale = true;
        flags.phone_rows_stale = true;
        if (!timing_shift) {
            flags.plan_preview_stale = true;
        }
    }
}

void open_phone_editor(app_state::InspectorState& inspector, const score::ScoreDocument& document,
                       score::NoteId note, std::span<const sinsy::PhoneEvent> rows) {
    std::string text;
    if (const score::Note* found = document.note(note)) {
        // A stored override is shown as it is, even when empty; otherwise the displayed phones are
        // joined with commas.
        if (found->phoneme_override) {
            text = *found->phoneme_override;
        } else {
            for (const std::string& phone : sinsy::display_phones_for_note(*found, rows).phones) {
                if (!text.empty()) {
                    text += ',';
                }
                text += phone;
            }
        }
    }
    inspector.phoneme_text = std::move(text);
    inspector.phoneme_edit_note = note;
    // Closes the inline lyric editor, so the two are not open together.
    inspector.inline_lyric_note.reset();
    inspector.inline_lyric_text.clear();
}

}  // namespace velmora::main_window
