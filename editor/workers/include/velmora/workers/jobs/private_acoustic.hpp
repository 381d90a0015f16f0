#pragma once

// The private acoustic strip of a preview's engine timing track.

#include <string_view>

#include "velmora/language/score.hpp"
#include "velmora/render_data/engine_timing_track.hpp"
#include "velmora/track/definition.hpp"

namespace velmora::workers::jobs {

// The track with the strip of output::private_acoustic_preview attached.
// Without the definition's phone plan or authored track the track is given
// unchanged; so it is when the strip cannot be made, after "private acoustic
// ENGINE strip unavailable: {}" on standard error. Never fails.
[[nodiscard]] render_data::EngineTimingTrack attach_private_acoustic(
    render_data::EngineTimingTrack timing, const track::VocalTrackDefinition& definition,
    const language::EngineScore& engine_score, std::string_view timing_text);

}  // namespace velmora::workers::jobs
