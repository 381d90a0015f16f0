#pragma once

#include <atomic>
#include <cstdint>

#include "velmora/playback/peak_meters.hpp"
#include "velmora/playback/shared_audio.hpp"
#include "velmora/playback/snapshot_cell.hpp"

namespace velmora::playback {

// The state the UI thread, the playback thread and the audio callback share.
// The three scalars are independent atomics; the cells are written by the
// playback thread only.
struct PlaybackShared {
    // The play position in output frames; the callback advances it by
    // compare-and-swap so that a jump made elsewhere during a buffer stands.
    std::atomic<std::uint64_t> position{0};
    // Whether the callback mixes and advances.
    std::atomic<bool> playing{false};
    // The end of the current track set in output frames (track_set_end).
    std::atomic<std::uint64_t> end_frames{0};
    SnapshotCell<const SharedAudio> audio;
    SnapshotCell<PeakMeters> meters;
};

}  // namespace velmora::playback
