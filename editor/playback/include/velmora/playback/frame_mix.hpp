#pragma once

#include <cstdint>
#include <span>
#include <utility>

#include "velmora/playback/peak_meters.hpp"
#include "velmora/playback/shared_audio.hpp"

namespace velmora::playback {

// The mix of consecutive timeline frames from `first_frame` on, written as
// interleaved (left, right) pairs into `stereo` (whose size sets the count).
// Silence when not playing. Each track is summed in list order with its mix
// entry's gains; a track without an entry, a muted one, one not soloed while
// `any_solo` holds, and frames before a track's start or past its samples
// are silent. A track with one channel plays its sample on both sides; with
// more, the right side is the next sample when it exists, else the left.
// The sum is not clipped. A track whose id names a voice meter raises it to
// max(|left × gain_left|, |right × gain_right|) of its frames. Allocates,
// locks and waits for nothing.
void mix_frames(bool playing, std::uint64_t first_frame, const SharedAudio& audio, bool any_solo,
                PeakMeters* meters, std::span<float> stereo);

// The same for one frame: (left, right).
std::pair<float, float> mix_output_frame(bool playing, std::uint64_t frame,
                                         const SharedAudio& audio, bool any_solo,
                                         PeakMeters* meters);

}  // namespace velmora::playback
