#pragma once

// The test that decides which imported MusicXML notes have something to
// sing, shared by the import finishing step.

#include <cstddef>

#include "velmora/im_export/io_error.hpp"
#include "velmora/score/note.hpp"

namespace velmora::im_export::musicxml {

// A note stays when its lyric holds an Alphabetic character, when it carries
// a slur edge, or when its lyric is exactly "+" or "-" (untrimmed). Digits,
// punctuation, blank, empty and missing lyrics do not count.
bool retains_vocal_text(const score::Note& note);

// "unvoiced-notes-filtered": "Filtered {removed} MusicXML note(s) without
// vocal text".
IoWarning unvoiced_notes_filtered(std::size_t removed);

}  // namespace velmora::im_export::musicxml
