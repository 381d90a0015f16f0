#pragma once

#include <optional>
#include <string>

#include "velmora/studio/records.hpp"

namespace velmora::workers::jobs {

// The ModelSectionsKeepAlive entry that keeps every model section of one
// voice resident: Timing, Pitch, Acoustic and Vocoder, in this order, for the
// track's committed definition or the stored definition artifact named.
[[nodiscard]] studio::ModelSectionsRequest cast_component_residency(
    std::string track_id, std::optional<std::string> definition_artifact_id);

}  // namespace velmora::workers::jobs
