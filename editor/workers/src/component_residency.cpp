/*
 * Builds the request that names the timing, pitch, acoustic and vocoder model sections for one
 * track, moving the track id and the optional definition artifact id into it.
 */
#include "velmora/workers/jobs/component_residency.hpp"

#include <utility>

namespace velmora::workers::jobs {

studio::ModelSectionsRequest cast_component_residency(
    std::string track_id, std::optional<std::string> definition_artifact_id) {
    return studio::ModelSectionsRequest{
        .track_id = std::move(track_id),
        .definition_artifact_id = std::move(definition_artifact_id),
        .sections = {studio::ModelSection::Timing, studio::ModelSection::Pitch,
                     studio::ModelSection::Acoustic, studio::ModelSection::Vocoder},
    };
}

}  // namespace velmora::workers::jobs
