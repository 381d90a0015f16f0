/*
 * Gathers what the editor draws for one note: the display plan and the targets always, the parsed
 * text only while that note is being edited.
 */
#include "velmora/phoneme_palette/editor_frame.hpp"

namespace velmora::phoneme_palette {

EditorFrame editor_frame(const score::ScoreDocument& document,
                         const app_state::InspectorState& state, const score::Note& note,
                         std::span<const sinsy::PhoneEvent> timed_phones,
                         sinsy::apply_scope::ApplyOptions plan_scope) {
    EditorFrame frame;
    frame.plan = sinsy::display_plan_for_note(note, timed_phones);
    frame.targets = sinsy::apply_scope::note_apply_targets(document, note.id, plan_scope);
    // With no note being edited the optional is empty and the comparison is false, so `preview`
    // stays unset and `open()` returns false.
    if (state.phoneme_edit_note == note.id) {
        frame.preview = phoneme::mora_plan::parse_phone_override(state.phoneme_text);
    }
    return frame;
}

}  // namespace velmora::phoneme_palette
