#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "velmora/app_state/inspector_state.hpp"
#include "velmora/score/document.hpp"
#include "velmora/score/note.hpp"

namespace velmora::inspector {

// The lyric field of one note, as a pure reducer: what one frame of it saw,
// and what follows from that.
struct LyricFieldInput {
    bool inline_owns = false;     // the piano roll's inline editor has this note
    bool focused_before = false;  // the field was active at the end of the last frame
    bool focused_after = false;   // it is active after drawing
    bool deactivated = false;     // the toolkit reports it deactivated this frame
    bool enter = false;           // pressed this frame
    bool tab = false;
    bool escape = false;
    std::string_view buffer;                     // `lyric_text` as typed
    std::optional<std::string_view> note_lyric;  // the note's lyric
};

struct LyricFieldStep {
    bool show_inline = false;  // show the inline editor's text instead; no change
    bool revert = false;       // Escape: the buffer becomes the lyric again, nothing committed
    bool commit = false;       // Tab, Enter or focus loss
    bool apply = false;        // the commit calls `apply_lyric_text` with the buffer
    bool advance = false;      // Tab: on to the next note of the channel

    friend bool operator==(const LyricFieldStep&, const LyricFieldStep&) = default;
};

// Keys count while the field has focus, before or after drawing. Escape
// wins over everything, as the toolkit deactivates the field on Escape too;
// otherwise Tab, Enter or a deactivation commit.
[[nodiscard]] LyricFieldStep lyric_field_step(const LyricFieldInput& in);

// Whether committing `buffer` over `lyric` calls `apply_lyric_text`: two or
// more white-space separated tokens, or a trimmed text other than the lyric
// (no lyric counts as "").
[[nodiscard]] bool lyric_needs_apply(std::string_view buffer,
                                     std::optional<std::string_view> lyric);

// Before the field is drawn: a field showing another note starts from this
// note's lyric; an unfocused field follows the note's lyric.
void load_lyric_buffer(app_state::InspectorState& state, score::NoteId id,
                       const std::optional<std::string>& lyric, bool focused_before);

// Carries out a step for note `id`: the revert, the commit of `lyric_text`
// (then reloaded from the document) and Tab's move to the next note of the
// channel (the selection becomes it alone, its lyric is loaded and its field
// is asked to take the focus; at the channel's last note, Tab only commits).
// Whether the document changed; a note no longer found changes nothing.
[[nodiscard]] bool apply_lyric_step(score::ScoreDocument& document,
                                    std::set<score::NoteId>& selection,
                                    app_state::InspectorState& state, score::NoteId id,
                                    const LyricFieldStep& step);

// Commits `lyric_text` to note `id` as focus loss does, for a field that
// was active when the selection moved away from its note.
[[nodiscard]] bool commit_lyric(score::ScoreDocument& document, app_state::InspectorState& state,
                                score::NoteId id);

}  // namespace velmora::inspector
