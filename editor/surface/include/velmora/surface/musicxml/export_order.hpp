#pragma once

#include <span>
#include <vector>

#include "velmora/score/note.hpp"

namespace velmora::surface::musicxml {

// The order in which the MusicXML export writes the notes of all channels
// into its one part: by (start, channel, key, id), stably.
std::vector<const score::Note*> export_order(std::span<const score::Note> notes);

}  // namespace velmora::surface::musicxml
