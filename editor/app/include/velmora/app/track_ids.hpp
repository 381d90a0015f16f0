#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "velmora/score/note.hpp"

namespace velmora::app {

using score::voice_track_id;

// The voice whose mixer settings a track takes: "voice-" and a decimal
// number N from 1 to 255 (leading zeros and one leading "+" allowed) gives
// channel min(N, 16) − 1. Any other id, "voice-0" and "voice-256" among
// them, is no voice.
[[nodiscard]] std::optional<score::MidiChannel> mix_voice_channel(std::string_view track_id);

}  // namespace velmora::app
