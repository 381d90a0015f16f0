#pragma once

#include <vector>

#include "velmora/language/authored.hpp"

namespace velmora::score::tempo_map {

// One point: 120.0 bpm from tick 0.
std::vector<language::TempoPoint> default_tempo_map();

}  // namespace velmora::score::tempo_map
