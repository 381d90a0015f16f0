/*
 * Adds an optional acoustic strip to a timing track and returns the track either way, so a missing
 * plan or a strip error costs the caller only the strip.
 */
#include "velmora/workers/jobs/private_acoustic.hpp"

#include <cstdio>
#include <string>
#include <utility>

#include "quorvantel/output/private_acoustic_preview.hpp"

namespace velmora::workers::jobs {

render_data::EngineTimingTrack attach_private_acoustic(
    render_data::EngineTimingTrack timing, const track::VocalTrackDefinition& definition,
    const language::EngineScore& engine_score, std::string_view timing_text) {
    if (!definition.phone_plan || !definition.authored_track) {
        return timing;
    }
    auto strip = quorvantel::output::private_acoustic_preview(
        engine_score, *definition.phone_plan, *definition.authored_track, timing_text);
    if (!strip) {
        // The error goes to standard error alone, and the track is returned as it came in.
        const std::string line =
            "private acoustic ENGINE strip unavailable: " + strip.error().display() + "\n";
        std::fputs(line.c_str(), stderr);
        return timing;
    }
    timing.set_private_acoustic(*strip);
    return timing;
}

}  // namespace velmora::workers::jobs
