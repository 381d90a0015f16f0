#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "velmora/playback/track_buffer.hpp"
#include "velmora/playback/track_mix.hpp"

namespace velmora::playback {

// The voice meter of a track id: "voice-" followed by one or two decimal
// digits valued 1 to 16 gives that channel number ("voice-01" is 1); any
// other id gives 0, no voice meter.
std::uint8_t voice_peak_slot(std::string_view track_id);

// How one track reaches the mix, resolved when a snapshot is made.
struct TrackRoute {
    const TrackBuffer* track = nullptr;
    // The first mix entry whose id equals the track's byte for byte; null
    // when there is none, and the track is silent.
    const TrackMix* mix = nullptr;
    std::uint8_t voice = 0;  // voice_peak_slot of the track's id
};

// What the audio callback plays: a track set and its mix, both shared and
// immutable, with each track's mix entry and voice meter looked up once.
// Both lists are immutable once published, so the lookup gives what a scan
// per frame would give.
class SharedAudio {
  public:
    SharedAudio() = default;
    SharedAudio(std::shared_ptr<const std::vector<TrackBuffer>> tracks, MixParams mix);

    const std::shared_ptr<const std::vector<TrackBuffer>>& tracks() const { return tracks_; }
    const MixParams& mix() const { return mix_; }
    // One route per track, in track order; empty when there are no tracks or
    // no mix entries.
    std::span<const TrackRoute> routes() const { return routes_; }
    // Some mix entry is soloed and not muted.
    bool any_solo() const { return any_solo_; }

  private:
    std::shared_ptr<const std::vector<TrackBuffer>> tracks_;
    MixParams mix_;
    std::vector<TrackRoute> routes_;
    bool any_solo_ = false;
};

}  // namespace velmora::playback
