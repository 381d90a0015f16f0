#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "velmora/score/note.hpp"

namespace velmora::app {

// The audition track of a voice channel's stem: "voice-1" for channel 0 …
// "voice-16" for channel 15, and "voice-1" for a channel outside 0 to 15.
// The one track id of a channel: audition tracks, previews and the bake
// band all take it from here.
[[nodiscard]] std::string voice_track_id(score::MidiChannel channel);

// The voice whose mixer settings a track takes: "voice-" and a decimal
// number N from 1 to 255 (leading zeros and one leading "+" allowed) gives
// channel min(N, 16) − 1. Any other id, "voice-0" and "voice-256" among
// them, is no voice.
[[nodiscard]] std::optional<score::MidiChannel> mix_voice_channel(std::string_view track_id);

}  // namespace velmora::app
