#include "velmora/score/tempo_map.hpp"

namespace velmora::score::tempo_map {

std::vector<language::TempoPoint> default_tempo_map() {
    return {language::TempoPoint{.tick = 0, .bpm = 120.0}};
}

}  // namespace velmora::score::tempo_map
