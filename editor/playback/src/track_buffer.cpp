/*
 * Measures a track in whole frames and finds where a set of tracks ends, giving 0 for no samples
 * or no tracks.
 */
#include "velmora/playback/track_buffer.hpp"

#include <algorithm>
#include <limits>

namespace velmora::playback {

std::uint64_t TrackBuffer::frame_count() const {
    return samples ? samples->size() / frame_width() : 0;
}

std::uint64_t track_set_end(std::span<const TrackBuffer> tracks) {
    constexpr auto kMax = static_cast<__int128>(std::numeric_limits<std::uint64_t>::max());
    std::uint64_t end = 0;
    for (const TrackBuffer& track : tracks) {
        // 128 bits hold a signed start plus an unsigned length without overflow; start -100 with
        // 40 frames ends at -60, which counts as 0.
        const __int128 track_end =
            static_cast<__int128>(track.start_frame) + static_cast<__int128>(track.frame_count());
        end = std::max(end, static_cast<std::uint64_t>(std::clamp<__int128>(track_end, 0, kMax)));
    }
    return end;
}

}  // namespace velmora::playback
