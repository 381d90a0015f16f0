#pragma once

// The lyrics panel unit: the batch lyrics of a song poured onto the active voice's notes. The
// panel (this header: `show_lyrics_panel`, `LyricsPanelParams`) and its decisions (lyrics_fill.hpp:
// `token_count`, `lyric_slots`, `selection_start`, `fill`; token_counter.hpp: `TokenCounter`, the
// word count kept until the text changes).

#include <set>
#include <string>

#include "velmora/app_state/edit_flags.hpp"
#include "velmora/lyrics_panel/token_counter.hpp"
#include "velmora/score/document.hpp"
#include "velmora/undo/undo_stack.hpp"

namespace velmora::lyrics_panel {

inline constexpr const char* kLyricsHint = "Em là mầm non của Đảng …";
inline constexpr const char* kFillEveryNoteHover = "Include notes already marked '-' or '+'.";
inline constexpr const char* kAutoSlurHover =
    "Make '-' and '+' tokens slur from the preceding note.";

// What the panel edits; the application's own fields.
struct LyricsPanelParams {
    undo::Snapshot& document;  // the application owns a non-const document behind it
    const std::set<score::NoteId>& selection;
    std::string& lyrics_text;
    TokenCounter& tokens;  // the count of `lyrics_text`'s words
    bool& fill_every_note;
    bool& auto_slur;
    undo::UndoStack& undo;
    app_state::EditFlags& edit;
};

// Draws the panel into the current window: the commands row ("Lyrics", "→
// voice {}", "Fill every note", "Auto-slur markers" (disabled, and ignored,
// while the first is off), then from the right edge "Fill from start", "Fill
// from selection" and a small "Clear"), the two-row text field with its hint
// while empty, and the count of words and slots. A fill that changed the
// document is one undo step, the document as it was before it, and raises
// every edit flag; one that changed nothing is neither. "Clear" and typing
// touch only the text. Answers whether it filled. Items are probed as lyrics.<widget>.
bool show_lyrics_panel(const LyricsPanelParams& params);

}  // namespace velmora::lyrics_panel
