#pragma once

#include <cstdint>

namespace velmora::playback {

// Seconds as timeline frames at `sample_rate`: max(seconds, 0) × rate
// rounded to the nearest integer, halves away from zero, saturating at the
// u64 maximum. NaN seconds give frame 0.
std::uint64_t seconds_to_frames(double seconds, std::uint32_t sample_rate);

}  // namespace velmora::playback
