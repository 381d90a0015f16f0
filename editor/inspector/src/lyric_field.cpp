/*
 * Runs the lyric field in two halves: a pure decision from one frame's focus, keys and text, and
 * its execution on the document. Both halves share lyric_text and lyric_note in the inspector
 * state, which must always name the same note. Committing after the selection has moved reuses the
 * same execution path, without keys.
 */
#include "velmora/inspector/lyric_field.hpp"

#include "velmora/base/text.hpp"
#include "velmora/base/unicode.hpp"

namespace velmora::inspector {

namespace {

std::string lyric_of(const score::Note& note) {
    return note.lyric.value_or(std::string());
}

std::optional<std::string_view> view_of(const std::optional<std::string>& lyric) {
    return lyric ? std::optional<std::string_view>(*lyric) : std::nullopt;
}

}  // namespace

LyricFieldStep lyric_field_step(const LyricFieldInput& in) {
    LyricFieldStep step;
    if (in.inline_owns) {
        step.show_inline = true;
        return step;
    }
    // Enter or Tab may end the field's activity while it is drawn, so focus on either side of
    // drawing counts.
    const bool keys = in.focused_before || in.focused_after;
    if (keys && in.escape) {
        step.revert = true;
        return step;
    }
    step.commit = (keys && (in.tab || in.enter)) || in.deactivated;
    if (step.commit) {
        step.apply = lyric_needs_apply(in.buffer, in.note_lyric);
        step.advance = keys && in.tab;
    }
    return step;
}

// Over the lyric "la", " la " trims to the same text and needs no call, while "la li" has two
// tokens and does. Two tokens count even when the text equals the lyric.
bool lyric_needs_apply(std::string_view buffer, std::optional<std::string_view> lyric) {
    return base::split_white_space(buffer).size() >= 2 ||
           base::trim(buffer) != lyric.value_or(std::string_view());
}

void load_lyric_buffer(app_state::InspectorState& state, score::NoteId id,
                       const std::optional<std::string>& lyric, bool focused_before) {
    const std::string_view current = lyric ? std::string_view(*lyric) : std::string_view();
    if (state.lyric_note != id) {
        state.lyric_text = std::string(current);
        // Text being typed survives as long as the id stays the same.
        state.lyric_note = id;
    } else if (!focused_before && state.lyric_text != current) {
        state.lyric_text = std::string(current);
    }
}

bool apply_lyric_step(score::ScoreDocument& document, std::set<score::NoteId>& selection,
                      app_state::InspectorState& state, score::NoteId id,
                      const LyricFieldStep& step) {
    const score::Note* note = document.note(id);
    if (note == nullptr || step.show_inline) {
        return false;
    }
    if (step.revert) {
        state.lyric_text = lyric_of(*note);
        return false;
    }
    if (!step.commit) {
        return false;
    }
    const bool changed = step.apply && document.apply_lyric_text(id, state.lyric_text);
    // Reloaded even when nothing was applied, so a typed " la " shows as "la" again.
    state.lyric_text = lyric_of(*document.note(id));
    if (step.advance) {
        // Looked up after the commit, so the search sees the document as the commit left it.
        if (const auto next = document.next_note_on_channel(id)) {
            selection = {*next};
            state.lyric_note = *next;
            state.lyric_text = lyric_of(*document.note(*next));
            state.pending_lyric_focus = *next;
        }
    }
    return changed;
}

bool commit_lyric(score::ScoreDocument& document, app_state::InspectorState& state,
                  score::NoteId id) {
    const score::Note* note = document.note(id);
    if (note == nullptr) {
        return false;
    }
    LyricFieldStep step;
    step.commit = true;
    step.apply = lyric_needs_apply(state.lyric_text, view_of(note->lyric));
    // Only Tab's advance writes the selection, and this step never sets it, so an empty set
    // suffices.
    std::set<score::NoteId> unused;
    return apply_lyric_step(document, unused, state, id, step);
}

}  // namespace velmora::inspector
