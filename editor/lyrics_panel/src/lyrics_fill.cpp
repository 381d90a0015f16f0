/*
 * Finds where batch words go, while ScoreDocument lists the slots and writes the lyrics. A start
 * index counts into the list for one every_note setting, so selection_start and fill need the same
 * value.
 */
#include "velmora/lyrics_panel/lyrics_fill.hpp"

#include <algorithm>

#include "velmora/base/text.hpp"

namespace velmora::lyrics_panel {

std::size_t token_count(std::string_view text) {
    return base::split_white_space(text).size();
}

std::vector<score::NoteId> lyric_slots(const score::ScoreDocument& doc, bool every_note) {
    return every_note ? doc.all_note_slots() : doc.lyric_slots_for(doc.active_channel);
}

std::size_t selection_start(const score::ScoreDocument& doc,
                            const std::set<score::NoteId>& selection, bool every_note) {
    const std::vector<score::NoteId> slots = lyric_slots(doc, every_note);
    // Walking the slots rather than the set makes the earliest slot win; a selection outside the
    // slots ends at 0.
    for (std::size_t i = 0; i < slots.size(); ++i) {
        if (selection.contains(slots[i])) {
            return i;
        }
    }
    return 0;
}

void fill(score::ScoreDocument& doc, std::string_view text, std::size_t start, bool every_note,
          bool auto_slur) {
    if (every_note) {
        doc.fill_lyrics_all_notes(text, start, auto_slur);
    } else {
        doc.fill_lyrics(text, start);
    }
}

}  // namespace velmora::lyrics_panel
