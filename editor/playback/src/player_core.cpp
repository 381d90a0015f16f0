/*
 * Applies playback commands on the playback thread and keeps the shared position in step with the
 * clock. An anchor pairs a timeline frame with the instant at which it sounds; while one is set
 * and playing is true, update works out the frame due now, corrects a position that lags and stops
 * at the end of the tracks. Tracks are converted to the stream's rate before they are published
 * together with the mix.
 */
#include "velmora/playback/player_core.hpp"

#include <algorithm>
#include <limits>
#include <type_traits>

#include "velmora/playback/resample.hpp"

namespace velmora::playback {

namespace {

constexpr auto kRelease = std::memory_order_release;
constexpr auto kAcquire = std::memory_order_acquire;

// The u64 nearest below a non-negative double, saturating; NaN gives 0.
std::uint64_t saturating_frames(double frames) {
    if (!(frames > 0.0)) {
        return 0;
    }
    constexpr double kTwoTo64 = 18446744073709551616.0;
    // The largest u64 has no exact double, so the test is against 2^64; converting a value from
    // there up would be undefined.
    if (frames >= kTwoTo64) {
        return std::numeric_limits<std::uint64_t>::max();
    }
    return static_cast<std::uint64_t>(frames);
}

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
    std::uint64_t sum = 0;
    // Wrapping would turn a frame far past the end into a small one, and update would not see that
    // playback is over.
    return __builtin_add_overflow(a, b, &sum) ? std::numeric_limits<std::uint64_t>::max() : sum;
}

// The track at `rate`: resampled when it is at another rate. A track of one
// channel (0 counts as 1, as in the mix) is resampled as mono, any other as
// interleaved stereo.
TrackBuffer at_rate(TrackBuffer track, std::uint32_t rate) {
    // A track already at the right rate keeps its shared samples, with no copy made.
    if (track.sample_rate == rate) {
        return track;
    }
    // Missing samples are resampled as an empty span, so the pointer is not dereferenced when
    // null.
    const std::span<const float> samples =
        track.samples ? std::span<const float>(*track.samples) : std::span<const float>();
    std::vector<float> resampled = track.frame_width() == 1
                                       ? resample_mono(samples, track.sample_rate, rate)
                                       : resample_stereo(samples, track.sample_rate, rate);
    track.samples = std::make_shared<const std::vector<float>>(std::move(resampled));
    track.sample_rate = rate;
    return track;
}

}  // namespace

PlayerCore::PlayerCore(std::shared_ptr<PlaybackShared> shared, std::uint32_t sample_rate)
    : shared_(std::move(shared)),
      sample_rate_(sample_rate),
      tracks_(std::make_shared<const std::vector<TrackBuffer>>()),
      mix_{std::make_shared<const std::vector<TrackMix>>()} {}

bool PlayerCore::handle(PlaybackCommand command, Clock::time_point now) {
    namespace pc = playback_command;
    PlaybackShared& shared = *shared_;
    const std::uint64_t end = shared.end_frames.load(kAcquire);
    return std::visit(
        [&](auto& c) {
            using C = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<C, pc::SetTracks>) {
                set_tracks(std::move(c.tracks));
            } else if constexpr (std::is_same_v<C, pc::SetMix>) {
                mix_ = std::move(c.mix);
                publish_audio();
                update(now);
            } else if constexpr (std::is_same_v<C, pc::PlayFrom>) {
                // Starting at or past the end leaves f equal to end, and the update below stops
                // playback again at once. With no tracks, end is 0 and this happens for any frame.
                const std::uint64_t f = std::min(c.frame, end);
                shared.position.store(f, kRelease);
                shared.playing.store(true, kRelease);
                anchor_ = Anchor{f, c.instant};
                update(now);
            } else if constexpr (std::is_same_v<C, pc::PauseAt>) {
                shared.playing.store(false, kRelease);
                shared.position.store(std::min(c.frame, end), kRelease);
                anchor_.reset();
            } else if constexpr (std::is_same_v<C, pc::Stop>) {
                shared.playing.store(false, kRelease);
                shared.position.store(0, kRelease);
                anchor_.reset();
            } else if constexpr (std::is_same_v<C, pc::SeekAt>) {
                const std::uint64_t f = std::min(c.frame, end);
                shared.position.store(f, kRelease);
                // Only a playing seek sets an anchor; a paused one just moves the position.
                if (shared.playing.load(kAcquire)) {
                    anchor_ = Anchor{f, c.instant};
                }
                update(now);
            } else {
                static_assert(std::is_same_v<C, pc::Shutdown>);
                return false;
            }
            return true;
        },
        command);
}

void PlayerCore::update(Clock::time_point now) {
    PlaybackShared& shared = *shared_;
    // Both tests are needed: AuditionPlayer clears playing before its pause or stop command
    // arrives, and an anchor still set must not push the position on in between.
    if (!anchor_ || !shared.playing.load(kAcquire)) {
        return;
    }
    // An instant still to come counts as no time elapsed, which holds the expected frame at the
    // anchor.
    const double elapsed = now > anchor_->instant
                               ? std::chrono::duration<double>(now - anchor_->instant).count()
                               : 0.0;
    const std::uint64_t expected = saturating_add(
        anchor_->frame, saturating_frames(static_cast<double>(sample_rate_) * elapsed));
    const std::uint64_t end = shared.end_frames.load(kAcquire);
    if (expected >= end) {
        shared.position.store(end, kRelease);
        shared.playing.store(false, kRelease);
        anchor_.reset();
        return;
    }
    // Lags of up to 1/32 s are left to the callback, which moves the position in blocks. At 48000
    // Hz that is 1500 frames: with 24000 expected, 23000 stays and 22000 is moved to 24000.
    const std::uint64_t tolerance = sample_rate_ / 32;
    std::uint64_t position = shared.position.load(kAcquire);
    // The callback may advance the position meanwhile; the exchange then
    // fails and the check runs again, so the position only moves forward.
    while (expected > position && expected - position > tolerance &&
           !shared.position.compare_exchange_weak(position, expected, std::memory_order_acq_rel)) {
    }
}

void PlayerCore::set_tracks(std::vector<TrackBuffer> tracks) {
    for (TrackBuffer& track : tracks) {
        track = at_rate(std::move(track), sample_rate_);
    }
    // Measured after resampling, because the frame counts change with the rate.
    const std::uint64_t end = track_set_end(tracks);
    // New meters keep peaks of the old tracks from showing up under the new ones.
    shared_->meters.publish(std::make_shared<PeakMeters>());
    tracks_ = std::make_shared<const std::vector<TrackBuffer>>(std::move(tracks));
    publish_audio();
    PlaybackShared& shared = *shared_;
    shared.end_frames.store(end, kRelease);
    shared.position.store(0, kRelease);
    shared.playing.store(false, kRelease);
    // A new set starts at frame 0, stopped and without an anchor, so playing it takes another
    // PlayFrom.
    anchor_.reset();
}

// Track set and mix travel in one new object, so a reader gets a matching pair. A mix change
// reuses the same tracks pointer and copies no samples.
void PlayerCore::publish_audio() {
    shared_->audio.publish(std::make_shared<const SharedAudio>(tracks_, mix_));
}

}  // namespace velmora::playback
