#pragma once

#include <string>

#include "velmora/score/document.hpp"

namespace velmora::surface::musicxml {

// The document as a one-part MusicXML 3.1 partwise text in UTF-8: the notes
// of all channels in export order in one voice, rests filling the gaps,
// notes cut at bar lines into tied pieces, the lyric (else the phoneme
// override) on the first piece, slur edges, breath, accent and staccato; one
// tempo (`tempo_bpm`, 1 when not above 1 or not finite) and one time
// signature. A note that starts before the written end follows it directly.
// Never fails.
std::string score_to_musicxml(const score::ScoreDocument& document);

}  // namespace velmora::surface::musicxml
