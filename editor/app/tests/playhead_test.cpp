/*
 * Checks how advance_playhead moves the playhead from a play anchor and decides when playback
 * stops. Each test starts from a playing document, moves the fake clock by a chosen time, calls
 * advance_playhead with the new reading and looks at the transport state. At 120 bpm and ppq 480
 * one second is 960 ticks, so the expected ticks follow from the seconds advanced. Without audio,
 * playback ends at the song end; with audio that runs longer, it ends with the audio.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <memory>
#include <thread>
#include <vector>

#include "app_fixture.hpp"

namespace velmora::app {
namespace {

using namespace std::chrono_literals;

// Playback of a document whose last note ends at tick 960 (ppq 480, 120 bpm):
// the song ends at four bars, tick 7680, 8 s.
class Playhead : public testing::AppFixture {
  protected:
    std::unique_ptr<VelmoraApp> start_playing() {
        auto app = start();
        score::ScoreDocument& doc = app->make_document_unique();
        doc = score::ScoreDocument{};
        doc.notes.push_back(score::Note{.id = {1}, .start_tick = 0, .end_tick = 960, .midi = 60});
        app->transport.playing = true;
        app->transport.playhead_tick = 0.0;
        // Ties song second 0 to the present clock reading; later ticks follow from the time passed
        // since this instant.
        app->transport.play_anchor = PlayAnchor{.seconds = 0.0, .instant = now()};
        return app;
    }

    [[nodiscard]] std::chrono::steady_clock::time_point now() const {
        return platform.clock.steady_now();
    }

    // Gives the player a silent track of `seconds` and waits until it holds it.
    static void load_audio(playback::AuditionPlayer& player, double seconds) {
        const auto frames = static_cast<std::size_t>(seconds * player.sample_rate());
        player.set_tracks({playback::TrackBuffer{
            .id = "voice-1",
            .samples = std::make_shared<const std::vector<float>>(frames, 0.0F),
            .sample_rate = player.sample_rate(),
        }});
        // An ASSERT here leaves only this helper, so the caller wraps the call in
        // ASSERT_NO_FATAL_FAILURE to stop as well.
        ASSERT_TRUE(testing::eventually([&] { return player.buffer_frames() == frames; }));
    }
};

TEST_F(Playhead, WithoutAudioPlaybackEndsAtTheSongEnd) {
    for (const bool with_player : {false, true}) {
        SCOPED_TRACE(with_player);
        const auto app = start_playing();
        if (!with_player) {
            app->transport.player.reset();
        }
        platform.clock.advance(2s);
        app->advance_playhead(now());
        EXPECT_DOUBLE_EQ(app->transport.playhead_tick, 1920.0);
        EXPECT_TRUE(app->transport.playing);
        // 10 s in all would be tick 9600, so the playhead stops at the song end, 7680.
        platform.clock.advance(8s);
        app->advance_playhead(now());
        EXPECT_DOUBLE_EQ(app->transport.playhead_tick, 7680.0);
        EXPECT_FALSE(app->transport.playing);
        EXPECT_EQ(app->status, "Playback finished");
        if (with_player) {
            EXPECT_FALSE(app->transport.player->playing());
        }
    }
}

TEST_F(Playhead, AudioLongerThanTheSongEndsPlaybackAtItsEnd) {
    const auto app = start_playing();
    ASSERT_TRUE(app->transport.player);
    playback::AuditionPlayer& player = *app->transport.player;
    ASSERT_NO_FATAL_FAILURE(load_audio(player, 10.0));
    // 9 s would be tick 8640: the playhead is held at 7680, but the 10 s of audio keep playback
    // on.
    platform.clock.advance(9s);
    app->advance_playhead(now());
    EXPECT_TRUE(app->transport.playing);
    EXPECT_DOUBLE_EQ(app->transport.playhead_tick, 7680.0);

    // Now 11 s have passed, beyond the end of the audio; the anchor stays in place but loses its
    // instant.
    platform.clock.advance(2s);
    app->advance_playhead(now());
    EXPECT_FALSE(app->transport.playing);
    EXPECT_FALSE(app->transport.play_anchor->instant);
    EXPECT_EQ(app->status, "Playback finished");
    EXPECT_EQ(player.position(), 10 * player.sample_rate());
    EXPECT_FALSE(player.playing());
}

TEST_F(Playhead, TheAnchorIsTakenWhenAbsentAndNeverRunsBackwards) {
    const auto app = start_playing();
    app->transport.playhead_tick = 960.0;
    // No instant is set, so the 99 s must be dropped and the anchor taken again from the playhead:
    // 960 ticks at 960 per second give 1.0 s.
    app->transport.play_anchor = PlayAnchor{.seconds = 99.0};
    platform.clock.advance(5s);
    app->advance_playhead(now());
    EXPECT_DOUBLE_EQ(app->transport.play_anchor->seconds, 1.0);
    EXPECT_EQ(app->transport.play_anchor->instant, now());
    EXPECT_DOUBLE_EQ(app->transport.playhead_tick, 960.0);

    // A clock reading before the anchor counts as no time passed.
    app->advance_playhead(now() - 3s);
    EXPECT_DOUBLE_EQ(app->transport.playhead_tick, 960.0);
}

TEST_F(Playhead, ANanAnchorGivesTickZero) {
    const auto app = start_playing();
    // The instant stays valid, so only the NaN seconds can spoil the tick; the result must be 0,
    // with playback still on.
    app->transport.play_anchor->seconds = std::numeric_limits<double>::quiet_NaN();
    platform.clock.advance(1s);
    app->advance_playhead(now());
    EXPECT_DOUBLE_EQ(app->transport.playhead_tick, 0.0);
    EXPECT_TRUE(app->transport.playing);
}

}  // namespace
}  // namespace velmora::app
