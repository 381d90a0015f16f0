#pragma once

#include <chrono>
#include <cstdint>
#include <variant>
#include <vector>

#include "velmora/playback/track_buffer.hpp"
#include "velmora/playback/track_mix.hpp"

namespace velmora::playback {

namespace playback_command {

using Clock = std::chrono::steady_clock;

// Replaces the track set (the thread takes the list).
struct SetTracks {
    std::vector<TrackBuffer> tracks;
};
struct SetMix {
    MixParams mix;
};
// Play from `frame`, which was or will be heard at `instant`.
struct PlayFrom {
    std::uint64_t frame = 0;
    Clock::time_point instant;
};
struct PauseAt {
    std::uint64_t frame = 0;
};
struct Stop {};
struct SeekAt {
    std::uint64_t frame = 0;
    Clock::time_point instant;
};
struct Shutdown {};

}  // namespace playback_command

// What the UI thread asks of the playback thread.
using PlaybackCommand =
    std::variant<playback_command::SetTracks, playback_command::SetMix, playback_command::PlayFrom,
                 playback_command::PauseAt, playback_command::Stop, playback_command::SeekAt,
                 playback_command::Shutdown>;

}  // namespace velmora::playback
