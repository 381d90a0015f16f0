#pragma once

#include <cstdint>

#include "velmora/app/track_ids.hpp"
#include "velmora/render_data/bake_status.hpp"

namespace velmora::app {

// The bake status of a preview that has just been asked for.
[[nodiscard]] inline render_data::BakeStatus reset_bake_status(std::uint8_t channel) {
    return render_data::BakeStatus{.track_id = voice_track_id(score::MidiChannel{channel}),
                                   .phrase = std::nullopt};
}

}  // namespace velmora::app
