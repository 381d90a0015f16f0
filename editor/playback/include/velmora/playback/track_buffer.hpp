#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace velmora::playback {

// One audition track on the player's timeline. The id is "voice-" and the
// channel number 1 to 16 for a voice stem, any other text for a reference
// recording.
struct TrackBuffer {
    std::string id;
    // Interleaved, `channels` per frame; shared and never changed once made.
    std::shared_ptr<const std::vector<float>> samples;
    std::uint16_t channels = 1;  // 0 counts as 1
    std::uint32_t sample_rate = 0;
    // The timeline frame at which the first frame sounds; a negative start
    // cuts the beginning.
    std::int64_t start_frame = 0;

    // max(channels, 1).
    std::uint16_t frame_width() const { return channels == 0 ? 1 : channels; }
    // Whole frames held: the sample count / max(channels, 1).
    std::uint64_t frame_count() const;

    friend bool operator==(const TrackBuffer&, const TrackBuffer&) = default;
};

// The end of a track set in timeline frames: the largest of start_frame +
// frame_count, floored at 0 and saturating at the u64 maximum; 0 for an
// empty set.
std::uint64_t track_set_end(std::span<const TrackBuffer> tracks);

}  // namespace velmora::playback
