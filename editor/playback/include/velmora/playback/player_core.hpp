#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "velmora/playback/playback_command.hpp"
#include "velmora/playback/playback_shared.hpp"

namespace velmora::playback {

// What the playback thread does with its commands, apart from waiting: it
// applies each command to the shared state, keeps the play anchor and, while
// anchored, keeps the callback's position honest against the clock. The only
// writer of the shared cells while the player runs.
class PlayerCore {
  public:
    using Clock = std::chrono::steady_clock;

    // `anchor_frame` was, or will be, heard at `instant`; it exists only while
    // the thread believes playback runs.
    struct Anchor {
        std::uint64_t frame = 0;
        Clock::time_point instant;

        friend bool operator==(const Anchor&, const Anchor&) = default;
    };

    // The shared cells hold the runtime's first snapshots; `sample_rate` is
    // the stream's.
    PlayerCore(std::shared_ptr<PlaybackShared> shared, std::uint32_t sample_rate);

    // Applies one command at `now`, with end = the current end_frames:
    // - SetTracks: resamples every track not at the stream's rate (one
    //   channel with resample_mono, any other count with resample_stereo),
    //   publishes fresh meters and the tracks with the current mix, then
    //   end_frames := track_set_end, position := 0, playing := false, no
    //   anchor;
    // - SetMix: publishes the current tracks with the new mix; updates if
    //   anchored;
    // - PlayFrom: f := min(frame, end); position := f, playing := true,
    //   anchor (f, instant); updates;
    // - PauseAt: playing := false, position := min(frame, end), no anchor;
    // - Stop: playing := false, position := 0, no anchor;
    // - SeekAt: f := min(frame, end); position := f; while playing the anchor
    //   becomes (f, instant), else it stays; updates if anchored;
    // - Shutdown: nothing; returns false, and the thread ends.
    bool handle(PlaybackCommand command, Clock::time_point now);

    // The update step, while playing and anchored: expected := anchor frame
    // + rate × (now − instant) (0 elapsed for an instant still to come),
    // saturating. At or past the end: position := end, playing := false, no
    // anchor. Else a position behind expected by more than rate / 32 frames
    // moves forward to it; it is never moved back.
    void update(Clock::time_point now);

    const std::optional<Anchor>& anchor() const { return anchor_; }

  private:
    void set_tracks(std::vector<TrackBuffer> tracks);
    void publish_audio();

    std::shared_ptr<PlaybackShared> shared_;
    std::uint32_t sample_rate_;
    std::shared_ptr<const std::vector<TrackBuffer>> tracks_;
    MixParams mix_;
    std::optional<Anchor> anchor_;
};

}  // namespace velmora::playback
