#pragma once

#include <cstdint>
#include <string>

#include "velmora/render_data/bake_status.hpp"

namespace velmora::app {

// "voice-1" to "voice-16" by channel; "voice-1" for a channel outside 0 to 15.
[[nodiscard]] inline std::string voice_track_id(std::uint8_t channel) {
    return "voice-" + std::to_string(channel <= 15 ? channel + 1 : 1);
}

// The bake status of a preview that has just been asked for.
[[nodiscard]] inline render_data::BakeStatus reset_bake_status(std::uint8_t channel) {
    return render_data::BakeStatus{.track_id = voice_track_id(channel), .phrase = std::nullopt};
}

}  // namespace velmora::app
