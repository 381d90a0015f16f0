/*
 * Turns the one action a frame produced into changes to the inspector state and the document.
 * Opening fills the text and marks the note as edited; the applying, clearing and closing actions
 * unmark it before anything else, so the editor closes even if no note is found. Overrides are
 * written through one helper, whose result becomes the returned change flag.
 */
#include "velmora/phoneme_palette/phone_edit_action.hpp"

#include <cstddef>
#include <optional>
#include <string>

#include "velmora/base/unicode.hpp"

namespace velmora::phoneme_palette {

namespace {

// The override `text` gives: trimmed, none when blank.
std::optional<std::string> override_of(std::string_view text) {
    const std::string_view trimmed = base::trim(text);
    // Only the ends are trimmed: " k,,a " is stored as "k,,a". Blank text gives no value, so
    // applying it removes an existing override.
    return trimmed.empty() ? std::nullopt : std::optional<std::string>(trimmed);
}

std::string joined_names(const sinsy::DisplayPlan& plan) {
    std::string out;
    for (std::size_t i = 0; i < plan.phones.size(); ++i) {
        if (i > 0) {
            out += ',';
        }
        out += plan.phones[i].phone;
    }
    return out;
}

// Writes `value` as the override of note `id`; whether the note was found.
bool write_override(score::ScoreDocument& document, score::NoteId id,
                    const std::optional<std::string>& value) {
    score::Note* target = document.note(id);
    if (target == nullptr) {
        return false;
    }
    // Counts as a change even when the value equals the one already stored.
    target->phoneme_override = value;
    return true;
}

}  // namespace

bool apply_phone_edit_action(score::ScoreDocument& document, app_state::InspectorState& state,
                             const score::Note& note, const sinsy::DisplayPlan& plan,
                             std::span<const score::NoteId> targets, PhoneEditAction action) {
    switch (action) {
        case PhoneEditAction::None:
        case PhoneEditAction::Edited:
            return false;
        case PhoneEditAction::Open:
            // A stored override is shown exactly as written, even if its phones are not supported;
            // an empty plan gives an empty text.
            state.phoneme_text =
                note.phoneme_override ? *note.phoneme_override : joined_names(plan);
            state.phoneme_edit_note = note.id;
            return false;
        case PhoneEditAction::Apply:
            state.phoneme_edit_note.reset();
            // The reset above clears only the edited note, so the text is still there to read.
            return write_override(document, note.id, override_of(state.phoneme_text));
        case PhoneEditAction::ApplySamePhrase: {
            state.phoneme_edit_note.reset();
            const std::optional<std::string> value = override_of(state.phoneme_text);
            bool written = false;
            std::size_t with_offsets = 0;
            for (const score::NoteId id : targets) {
                if (!write_override(document, id, value)) {
                    continue;
                }
                written = true;
                // The pointer cannot be null here, since `write_override` has just found the same
                // id.
                if (!document.note(id)->timing_boundary_offsets.empty()) {
                    ++with_offsets;
                }
            }
            // Assigned even when nothing was written, so a count from an earlier apply never
            // lingers. With three targets, one of them missing and one of the others having
            // offsets, this is 1 and the result is true.
            state.retargeted_offset_notes =
                with_offsets > 0 ? std::optional<std::size_t>(with_offsets) : std::nullopt;
            return written;
        }
        case PhoneEditAction::ClearOverride:
            state.phoneme_edit_note.reset();
            return write_override(document, note.id, std::nullopt);
        case PhoneEditAction::Close:
            state.phoneme_edit_note.reset();
            return false;
    }
    // Reached only by a value outside the enumerators, as each case returns.
    return false;
}

}  // namespace velmora::phoneme_palette
