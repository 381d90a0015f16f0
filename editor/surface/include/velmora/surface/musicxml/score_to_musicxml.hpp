#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "velmora/score/document.hpp"

namespace velmora::surface::musicxml {

// The document as a MusicXML 3.1 partwise text in UTF-8: one part ("P1",
// "Voice") of every note when at most one channel is in use, else one part
// per channel in use in channel order ("P2", "Voice 2" and so on), every part
// running to the same end, its last measure filled with rests like every
// other. In each part: rests filling the gaps, notes cut at bar lines into
// tied pieces, the lyric (else the phoneme override) on the first piece, a
// continuation ("-" or "+") without one, as a tied piece of the note before
// or under a slur from it, slur edges, breath, accent and staccato. The
// first part carries the tempo (`tempo_bpm`) and then every later point of
// the normalised tempo map at its tick (the printed mark rounded to two
// decimals, the sound exact), inside a note by a backup to the point and a
// forward back; a tempo not above 1 or not finite is written as 1. One time
// signature. A note that starts before the written end of its part follows
// it directly. Never fails.
std::string score_to_musicxml(const score::ScoreDocument& document);

// The text of `score_to_musicxml`, and how many notes it writes off the
// notation grid: notes that a value shorter than a 64th, or lasting other
// than its type says (`is_off_grid`), writes, or stands in the rests before
// them (after them, for a part's last note). The lengths written stay
// exact; a reader shows such notes as tied short values.
struct MusicXmlText {
    std::string text;
    std::size_t off_grid_notes = 0;
};
[[nodiscard]] MusicXmlText write_musicxml(const score::ScoreDocument& document);

// The length of one written measure in ticks (the document's divisions):
// its time signature's, and at least a quarter.
[[nodiscard]] std::uint64_t measure_ticks(const score::ScoreDocument& document);

}  // namespace velmora::surface::musicxml
