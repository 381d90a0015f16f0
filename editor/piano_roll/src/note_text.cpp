/*
 * Chooses the text and colour shown on a note from its lyric, its state and the width in view, or
 * nothing at all.
 */
#include "velmora/piano_roll/note_text.hpp"

#include <algorithm>

namespace velmora::piano_roll {

// Negative when the body lies wholly outside the grid: a body ending at 50 against a grid starting
// at 60 gives at most -10.
float visible_width(const foundation::Rect& body, const foundation::Rect& grid) {
    return std::min(body.max.x, grid.max.x) - std::max(body.min.x, grid.min.x);
}

std::optional<NoteText> lyric_text(const score::Note& note, bool active, bool selected,
                                   bool editing, float visible) {
    if (editing) {
        return std::nullopt;
    }
    if (note.lyric) {
        if (visible > kLyricMinVisible) {
            return NoteText{*note.lyric, active ? kLyricColour : kGhostLyricColour};
        }
        return std::nullopt;
    }
    // Only a selected note of the active channel is marked as lacking a lyric.
    if (active && selected && visible > kNoLyricMinVisible) {
        return NoteText{kNoLyricMark, kNoLyricColour};
    }
    return std::nullopt;
}

}  // namespace velmora::piano_roll
