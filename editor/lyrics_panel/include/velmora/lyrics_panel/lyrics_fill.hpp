#pragma once

#include <cstddef>
#include <set>
#include <string_view>
#include <vector>

#include "velmora/score/document.hpp"

namespace velmora::lyrics_panel {

// How many words the batch text holds: pieces between runs of Unicode white
// space.
[[nodiscard]] std::size_t token_count(std::string_view text);

// The active channel's lyric slots: every note in time order with "Fill
// every note", else the notes that take a syllable of their own.
[[nodiscard]] std::vector<score::NoteId> lyric_slots(const score::ScoreDocument& doc,
                                                     bool every_note);

// Where "Fill from selection" starts: the smallest slot index holding a
// selected note, else 0.
[[nodiscard]] std::size_t selection_start(const score::ScoreDocument& doc,
                                          const std::set<score::NoteId>& selection,
                                          bool every_note);

// Pours the words onto the slots from `start`: ScoreDocument::fill_lyrics, or
// fill_lyrics_all_notes with "Fill every note" (its auto-slur honoured only
// then).
void fill(score::ScoreDocument& doc, std::string_view text, std::size_t start, bool every_note,
          bool auto_slur);

}  // namespace velmora::lyrics_panel
