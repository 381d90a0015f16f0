/*
 * Builders for playback tests make sample lists, tracks and mixes, and a PlaybackShared filled
 * with them. The lists sit behind shared pointers to const, so several snapshots can hold the same
 * data without copying it.
 */
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "velmora/playback/playback_shared.hpp"
#include "velmora/playback/track_buffer.hpp"
#include "velmora/playback/track_mix.hpp"

namespace velmora::playback::testing {

inline std::shared_ptr<const std::vector<float>> samples(std::vector<float> values) {
    return std::make_shared<const std::vector<float>>(std::move(values));
}

// `frames` frames of one value.
inline std::shared_ptr<const std::vector<float>> dc(float value, std::size_t frames) {
    return samples(std::vector<float>(frames, value));
}

// Mono from frame 0 unless told otherwise, at a rate of 48000. With two channels the data is
// interleaved, so dc(v, 200) makes 100 frames.
inline TrackBuffer track(std::string id, std::shared_ptr<const std::vector<float>> data,
                         std::uint16_t channels = 1, std::int64_t start_frame = 0) {
    return {std::move(id), std::move(data), channels, 48000, start_frame};
}

inline SharedAudio audio(std::vector<TrackBuffer> tracks, std::vector<TrackMix> mix) {
    return SharedAudio(std::make_shared<const std::vector<TrackBuffer>>(std::move(tracks)),
                       MixParams{std::make_shared<const std::vector<TrackMix>>(std::move(mix))});
}

// Shared state holding the tracks and mix, fresh meters and the set's end,
// stopped at frame 0.
inline std::shared_ptr<PlaybackShared> shared_with(std::vector<TrackBuffer> tracks,
                                                   std::vector<TrackMix> mix) {
    auto shared = std::make_shared<PlaybackShared>();
    // Taken before the tracks are moved into the snapshot below; after that the vector has given
    // up its elements.
    shared->end_frames = track_set_end(tracks);
    shared->audio.publish(
        std::make_shared<const SharedAudio>(audio(std::move(tracks), std::move(mix))));
    shared->meters.publish(std::make_shared<PeakMeters>());
    return shared;
}

}  // namespace velmora::playback::testing
