#pragma once

#include <span>
#include <vector>

#include "velmora/score/note.hpp"

namespace velmora::surface::musicxml {

// The order in which the MusicXML export writes notes: by (start, channel,
// key, id), stably; each part takes its channel's notes in this order.
std::vector<const score::Note*> export_order(std::span<const score::Note> notes);

}  // namespace velmora::surface::musicxml
