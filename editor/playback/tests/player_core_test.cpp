/*
 * PlayerCore is driven by hand with commands and made-up times, and the tests check the shared
 * state it leaves: position, playing, the end frame, the audio snapshot and the meters. No audio
 * callback runs here, so position moves only when the core or a test stores it. While playing, an
 * anchor pairs a frame with a time; update works out the expected frame from it, catches position
 * up when it lags too far and stops at the end.
 */
#include "velmora/playback/player_core.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "playback_fixture.hpp"
#include "velmora/playback/frame_time.hpp"

namespace velmora::playback {
namespace {

namespace pc = playback_command;
using testing::dc;
using testing::samples;
using testing::track;
using Clock = PlayerCore::Clock;
using std::chrono::nanoseconds;

constexpr std::uint32_t kRate = 48000;
const Clock::time_point t0 = Clock::time_point{} + std::chrono::hours(1);

// The time `frames` take at 48 kHz, rounded up to whole nanoseconds.
nanoseconds frames_time(std::uint64_t frames) {
    // One frame is 20833.33 ns; 20833 would fall just short of it and could count as one frame too
    // few.
    return nanoseconds((frames * 1'000'000'000 + kRate - 1) / kRate);
}

class PlayerCoreTest : public ::testing::Test {
  protected:
    PlayerCoreTest() {
        shared->audio.publish(std::make_shared<const SharedAudio>());
        shared->meters.publish(std::make_shared<PeakMeters>());
    }

    void set_tracks(std::vector<TrackBuffer> tracks) {
        // True means that the core goes on; Shutdown, tested below, returns false.
        ASSERT_TRUE(core.handle(pc::SetTracks{std::move(tracks)}, t0));
    }
    // Ten seconds of one mono track.
    void ten_seconds() { set_tracks({track("voice-1", dc(0.5f, std::size_t{10} * kRate))}); }

    std::uint64_t position() const { return shared->position.load(); }
    bool playing() const { return shared->playing.load(); }
    std::shared_ptr<const std::vector<TrackBuffer>> published_tracks() const {
        return shared->audio.load_shared()->tracks();
    }

    // Declared before core, which is built from it: members are initialised in the order of their
    // declaration.
    std::shared_ptr<PlaybackShared> shared = std::make_shared<PlaybackShared>();
    PlayerCore core{shared, kRate};
};

TEST_F(PlayerCoreTest, PlayFromWithNoTracksStopsAtOnce) {
    // With no tracks the end is frame 0, so 500 is clamped to 0 and playback is already at its
    // end.
    core.handle(pc::PlayFrom{500, t0}, t0);
    EXPECT_FALSE(playing());
    EXPECT_FALSE(core.anchor());
    EXPECT_EQ(position(), 0u);
}

TEST_F(PlayerCoreTest, PlayFromBeyondTheEndIsClampedThenStopped) {
    set_tracks({track("voice-1", dc(0.5f, 1000))});
    core.handle(pc::PlayFrom{5000, t0}, t0);
    EXPECT_EQ(position(), 1000u);
    EXPECT_FALSE(playing());
    EXPECT_FALSE(core.anchor());
}

TEST_F(PlayerCoreTest, RunningOffTheEndStopsAtTheEnd) {
    set_tracks({track("voice-1", dc(0.5f, 4800))});
    core.handle(pc::PlayFrom{0, t0}, t0);
    // 4800 frames last 100 ms, and 99 ms is frame 4752, still inside the track.
    core.update(t0 + std::chrono::milliseconds(99));
    EXPECT_TRUE(playing());
    core.update(t0 + std::chrono::milliseconds(100));
    EXPECT_EQ(position(), 4800u);
    EXPECT_FALSE(playing());
    EXPECT_FALSE(core.anchor());
}

TEST_F(PlayerCoreTest, LagsUpToOneThirtySecondAreToleratedAndNeverMovedBack) {
    ten_seconds();
    core.handle(pc::PlayFrom{0, t0}, t0);
    ASSERT_EQ(core.anchor(), (PlayerCore::Anchor{0, t0}));

    core.update(t0 + frames_time(kRate / 32));  // expected 1500, position 0
    EXPECT_EQ(position(), 0u);
    // One frame past the tolerance of 48000 / 32 = 1500, position jumps to the expected frame
    // itself.
    core.update(t0 + frames_time(kRate / 32 + 1));
    EXPECT_EQ(position(), 1501u);

    shared->position.store(5000);  // the callback ran ahead
    // Expected is 3000, behind the stored 5000; moving back would play frames twice.
    core.update(t0 + frames_time(3000));
    EXPECT_EQ(position(), 5000u);
    EXPECT_TRUE(playing());
}

TEST_F(PlayerCoreTest, AnAnchorInTheFutureCountsNoElapsedTime) {
    ten_seconds();
    // At the update the anchor is still 19 s ahead. The negative span counts as 0, so position
    // stays at the anchored frame.
    core.handle(pc::PlayFrom{100, t0 + std::chrono::seconds(20)}, t0);
    core.update(t0 + std::chrono::seconds(1));
    EXPECT_EQ(position(), 100u);
    EXPECT_TRUE(playing());
}

TEST_F(PlayerCoreTest, NaNSecondsAnchorAtFrameZero) {
    ten_seconds();
    // A leftover position, so that the 0 below must come from the command.
    shared->position.store(777);
    core.handle(pc::PlayFrom{seconds_to_frames(std::nan(""), kRate), t0}, t0);
    EXPECT_EQ(core.anchor(), (PlayerCore::Anchor{0, t0}));
    EXPECT_EQ(position(), 0u);
}

TEST_F(PlayerCoreTest, SeekWhilePausedMovesAndStaysIdle) {
    ten_seconds();
    // Nothing plays, so the seek sets no anchor, and the 3 s before the next PlayFrom count for
    // nothing.
    core.handle(pc::SeekAt{2000, t0}, t0);
    EXPECT_EQ(position(), 2000u);
    EXPECT_FALSE(core.anchor());
    EXPECT_FALSE(playing());

    const auto t1 = t0 + std::chrono::seconds(3);
    core.handle(pc::PlayFrom{3000, t1}, t1);
    EXPECT_EQ(core.anchor(), (PlayerCore::Anchor{3000, t1}));
    EXPECT_EQ(position(), 3000u);
}

TEST_F(PlayerCoreTest, SeekWhilePlayingAnchorsAfreshAndClamps) {
    ten_seconds();
    core.handle(pc::PlayFrom{0, t0}, t0);
    const auto t1 = t0 + std::chrono::milliseconds(10);
    // The old anchor would expect frame 480 at t1; the new one makes time count from the seek.
    core.handle(pc::SeekAt{96000, t1}, t1);
    EXPECT_EQ(core.anchor(), (PlayerCore::Anchor{96000, t1}));
    EXPECT_EQ(position(), 96000u);

    core.handle(pc::SeekAt{std::numeric_limits<std::uint64_t>::max(), t1}, t1);
    EXPECT_EQ(position(), 10u * kRate);  // clamped, then run off the end
    EXPECT_FALSE(playing());
}

TEST_F(PlayerCoreTest, PauseAndStop) {
    ten_seconds();
    core.handle(pc::PlayFrom{0, t0}, t0);
    // Unlike Stop, a pause keeps the frame it is given, cut here from 20 s to the end at 10 s.
    core.handle(pc::PauseAt{std::uint64_t{20} * kRate}, t0);
    EXPECT_EQ(position(), 10u * kRate);
    EXPECT_FALSE(playing());
    EXPECT_FALSE(core.anchor());

    core.handle(pc::PlayFrom{100, t0}, t0);
    core.handle(pc::Stop{}, t0);
    EXPECT_EQ(position(), 0u);
    EXPECT_FALSE(playing());
    EXPECT_FALSE(core.anchor());
    EXPECT_FALSE(core.handle(pc::Shutdown{}, t0));
}

TEST_F(PlayerCoreTest, SetTracksWhilePlayingStopsRewindsAndFreshensTheMeters) {
    ten_seconds();
    core.handle(pc::PlayFrom{4000, t0}, t0);
    // Holding the old meters keeps them alive after they are replaced, so the new ones cannot
    // reuse their address and compare equal.
    const auto old_meters = shared->meters.load_shared();
    old_meters->raise(PeakMeters::kMaster, 0.9f);

    set_tracks({track("voice-2", dc(0.25f, std::size_t{2} * kRate))});
    EXPECT_FALSE(playing());
    EXPECT_EQ(position(), 0u);
    EXPECT_FALSE(core.anchor());
    EXPECT_EQ(shared->end_frames.load(), 2u * kRate);
    const auto meters = shared->meters.load_shared();
    EXPECT_NE(meters, old_meters);
    EXPECT_EQ(meters->take(PeakMeters::kMaster), 0.0f);
}

TEST_F(PlayerCoreTest, TracksAreResampledOnceToTheStreamRate) {
    // 8820 interleaved samples are 4410 stereo frames, or 0.1 s at 44.1 kHz, which makes 4800
    // frames at 48 kHz.
    TrackBuffer stereo = track("voice-1", dc(0.5f, std::size_t{2} * 4410), 2);
    stereo.sample_rate = 44100;
    set_tracks({stereo});
    const auto tracks = published_tracks();
    ASSERT_EQ(tracks->size(), 1u);
    EXPECT_EQ((*tracks)[0].sample_rate, kRate);
    EXPECT_EQ((*tracks)[0].frame_count(), 4800u);
    EXPECT_EQ(shared->end_frames.load(), 4800u);

    core.handle(pc::SetMix{MixParams{std::make_shared<const std::vector<TrackMix>>(
                    std::vector<TrackMix>{{"voice-1", 1.0f, 1.0f, false, false}})}},
                t0);
    // The same sample pointer shows that a mix change keeps the resampled data instead of
    // converting it again.
    EXPECT_EQ(published_tracks()->front().samples, (*tracks)[0].samples);
    EXPECT_EQ(shared->audio.load_shared()->routes().size(), 1u);
}

TEST_F(PlayerCoreTest, TracksOfNoChannelCountAreResampledAsMono) {
    TrackBuffer mono = track("ref", samples({0.0f, 1.0f, 2.0f, 3.0f}), 0);
    mono.sample_rate = 24000;
    set_tracks({mono});
    EXPECT_EQ(*published_tracks()->front().samples,
              (std::vector<float>{0.0f, 0.5f, 1.0f, 1.5f, 2.0f, 2.5f, 3.0f, 3.0f}));
}

TEST_F(PlayerCoreTest, ANegativeStartCutsTheTrack) {
    // Frames before 0 do not count: 3000 - 1000 leaves an end of 2000. The shorter track would end
    // at -500, which an unsigned frame count cannot hold, so its end is 0.
    set_tracks({track("voice-1", dc(0.5f, 3000), 1, -1000)});
    EXPECT_EQ(shared->end_frames.load(), 2000u);
    set_tracks({track("voice-1", dc(0.5f, 500), 1, -1000)});
    EXPECT_EQ(shared->end_frames.load(), 0u);
}

}  // namespace
}  // namespace velmora::playback
