#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace velmora::playback {

// Linear resampling of audition tracks from `source_rate` to `target_rate`
// Hz, done once per track set on the playback thread. With n input frames the
// result has floor(n × target / source) frames (exact); output frame j reads
// the input at p = j × source / target and interpolates between frames
// floor(p) and floor(p) + 1, both held at the last input frame, so the last
// output frames repeat it. A zero rate or an empty input gives an empty
// result, equal rates a copy, and a result too long to index an empty one.

// Interleaved stereo; an odd last sample is ignored.
std::vector<float> resample_stereo(std::span<const float> samples, std::uint32_t source_rate,
                                   std::uint32_t target_rate);

// One channel.
std::vector<float> resample_mono(std::span<const float> samples, std::uint32_t source_rate,
                                 std::uint32_t target_rate);

}  // namespace velmora::playback
