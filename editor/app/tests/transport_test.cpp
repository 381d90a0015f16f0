// The audition transport, its tracks and mix, and the jobs it queues, over
// the scripted audio backend at 48 kHz, the manual clock and a lane runner
// that records every job it is given.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <filesystem>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include "app_fixture.hpp"
#include "velmora/app/track_ids.hpp"
#include "velmora/playback/track_mix.hpp"
#include "velmora/voice_rail/cast_edits.hpp"

namespace velmora::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using score::MidiChannel;
using testing::eventually;

// Keeps every job a lane was given; each ends at once as cancelled.
class JobLog {
  public:
    // Called by the lane runner while a test may be waiting, so the push happens under the mutex
    // and wakes the waiter. Returning Cancelled means no file, bake or import work is ever done: a
    // test sees what was asked for, not a result.
    workers::IoResult record(workers::IoJob job) {
        const std::scoped_lock lock(mutex_);
        jobs_.push_back(std::move(job));
        changed_.notify_all();
        return workers::Cancelled{};
    }
    // The jobs once `count` arrived (at most two seconds), else those there are.
    std::vector<workers::IoJob> wait_for(std::size_t count) {
        // The predicate is tested before the first sleep, so jobs recorded earlier count at once.
        // The whole list is copied out under the lock, extra jobs included, which lets only_job
        // notice one job too many as well as one too few.
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, 2s, [&] { return jobs_.size() >= count; });
        return jobs_;
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<workers::IoJob> jobs_;
};

// `frames` frames of mono 0.5 at 48 kHz.
playback::TrackBuffer stem(std::string id, std::size_t frames) {
    // The constant 0.5 samples only give the stem a length: 480000 frames are ten seconds at 48
    // kHz, long enough that the positions these tests play or seek to lie inside it.
    return {std::move(id), std::make_shared<const std::vector<float>>(frames, 0.5f), 1, 48000, 0};
}

// The note is one beat long at ppq 480. Every note made here starts at tick 0, so the notes of a
// song differ only in id and channel, and its length stays at the minimum unless a test moves an
// end.
score::Note note_on(std::uint8_t channel, std::uint64_t id) {
    score::Note note;
    note.id = score::NoteId{id};
    note.start_tick = 0;
    note.end_tick = 480;
    note.midi = 60;
    note.channel = MidiChannel{channel};
    note.lyric = "la";
    return note;
}

// A new song (120 bpm, ppq 480) with a note on each of the channels.
score::ScoreDocument song_on(std::initializer_list<std::uint8_t> channels) {
    score::ScoreDocument doc;
    for (const std::uint8_t c : channels) {
        // Taking the id from next_id and advancing it keeps ids unique even when a channel is
        // listed twice, and leaves the counter past the ids in use.
        doc.notes.push_back(note_on(c, doc.next_id++));
    }
    return doc;
}

// Each test starts an app through start_with, drives it on the test thread, and reads the player
// through `eventually`, since the playback thread picks up commands later. Jobs are checked
// through only_job. App state such as the playhead, the anchor and the status line changes within
// the call and is compared directly.
class Transport : public testing::AppFixture {
  protected:
    // The playback thread moves a playing position along the real clock from
    // the instant of its play or seek. With the manual clock an hour ahead of
    // it, no time has passed for the thread, and the position stays where the
    // transport put it.
    void SetUp() override {
        // The base set-up comes first so that the time set on the next line is the one the test
        // begins with.
        AppFixture::SetUp();
        platform.clock.steady = std::chrono::steady_clock::now() + 1h;
    }

    // Started over the recording lanes, with a new song and the player
    // holding the given tracks.
    std::unique_ptr<VelmoraApp> start_with(score::ScoreDocument doc,
                                           std::vector<playback::TrackBuffer> tracks = {},
                                           const settings::AppSettings& s = settings()) {
        AppServices services = this->services();
        // The runner holds its own reference to the log. It stays alive as long as the app's lanes
        // can call it, and a test that later puts a new log into `jobs` does not redirect an app
        // already started.
        std::shared_ptr<JobLog> log = jobs;
        services.lane_runner = [log](workers::IoJob job, workers::IoJobContext&) {
            return log->record(std::move(job));
        };
        auto app = VelmoraApp::with_settings(s, std::nullopt, std::move(services));
        app->make_document_unique() = std::move(doc);
        app->transport.audition_tracks = std::move(tracks);
        // There may be no player at all, as when the audio host is unknown, so the tracks are
        // stored in the app either way and handed on only if there is something to play them.
        if (app->transport.player && !app->transport.audition_tracks.empty()) {
            playback::AuditionPlayer& player = *app->transport.player;
            player.set_tracks(app->transport.audition_tracks);
            const std::uint64_t end = playback::track_set_end(app->transport.audition_tracks);
            // The player takes the tracks over on its own thread. Without waiting for the buffer
            // to reach the set's end, a test's first play or seek could meet an empty buffer.
            EXPECT_TRUE(eventually([&] { return player.buffer_frames() == end; }));
        }
        return app;
    }

    // The manual clock moves only when a test advances it, so two calls in a row give the same
    // instant and anchors can be compared exactly.
    std::chrono::steady_clock::time_point now() const { return platform.clock.steady; }

    // The last of `count` recorded jobs, once its lane took its completion
    // back and is free for the next.
    template <class Job>
    const Job& only_job(VelmoraApp& app, std::size_t count = 1) {
        // `count` is the total recorded since the log was made, not since the last call: the
        // second job of a test is asked for with 2. The result refers into `recorded`, which the
        // next call overwrites, so finish with one job before asking for another.
        recorded = jobs->wait_for(count);
        EXPECT_TRUE(eventually([&] {
            // The empty handlers throw the completion away. The lane becomes free, but the app
            // never handles the cancelled result, so whatever it keeps for a job in flight is
            // still there to be examined.
            app.jobs.io.poll([](auto&&) {}, [](workers::TaskId, auto&&) {});
            return !app.jobs.io.queue_snapshot().running;
        }));
        EXPECT_EQ(recorded.size(), count);
        // An ASSERT cannot be used in a function that returns a value, so after a failed check the
        // caller gets this empty job and its own expectations fail without a dangling reference.
        static const Job none{};
        if (recorded.size() != count) {
            return none;
        }
        // Only the newest job is looked at; get_if gives null when it is of another kind.
        const Job* job = std::get_if<Job>(&recorded.back());
        EXPECT_NE(job, nullptr);
        return job != nullptr ? *job : none;
    }

    std::shared_ptr<JobLog> jobs = std::make_shared<JobLog>();
    std::vector<workers::IoJob> recorded;
};

TEST_F(Transport, PlaysAndPausesWhereTheAnchorHasRun) {
    const auto app = start_with(score::ScoreDocument{}, {stem("voice-1", 480000)});
    ASSERT_TRUE(app->transport.player);
    const playback::AuditionPlayer& player = *app->transport.player;
    // Starting the app may already have asked for repaints, so the test counts from here: one more
    // for the play and one more for the pause.
    const int repaints = platform.repaint.now_requests;

    const auto t0 = now();
    app->toggle_playback(t0);
    EXPECT_EQ(app->status, "Playing…");
    EXPECT_TRUE(app->transport.playing);
    ASSERT_TRUE(app->transport.play_anchor);
    EXPECT_EQ(app->transport.play_anchor->seconds, 0.0);
    EXPECT_EQ(app->transport.play_anchor->instant, t0);
    EXPECT_TRUE(eventually([&] { return player.playing(); }));
    EXPECT_EQ(platform.repaint.now_requests, repaints + 1);

    // The time is passed in and the clock itself stays put. At 120 bpm a beat lasts 0.5 s, so 1.5
    // s are three beats, 3 × 480 = 1440 ticks, and 1.5 × 48000 = 72000 frames.
    app->toggle_playback(t0 + 1500ms);
    EXPECT_EQ(app->status, "Paused");
    EXPECT_DOUBLE_EQ(app->transport.playhead_tick, 1440.0);
    EXPECT_FALSE(app->transport.playing);
    EXPECT_FALSE(app->transport.play_anchor);
    EXPECT_TRUE(eventually([&] { return !player.playing(); }));
    EXPECT_TRUE(eventually([&] { return player.position() == 72000u; }));
    EXPECT_EQ(platform.repaint.now_requests, repaints + 2);

    // A clock reading before the anchor counts as no time at all.
    app->toggle_playback(t0);
    // The anchor lies at t0 and the pause one second before it. Counting that second backwards
    // would take 960 ticks off and leave 480; the elapsed time is held at zero instead, and the
    // playhead stays at 1440.
    app->toggle_playback(t0 - 1s);
    EXPECT_DOUBLE_EQ(app->transport.playhead_tick, 1440.0);
    EXPECT_TRUE(eventually([&] { return player.position() == 72000u; }));
}

TEST_F(Transport, APlayheadBeforeTheSongOrNotANumberPlaysFromFrameZero) {
    // NaN needs its own case because every ordered comparison with it is false, so a plain "less
    // than zero" test would let it through to the frame conversion.
    for (const double tick : {-5.0, std::numeric_limits<double>::quiet_NaN()}) {
        SCOPED_TRACE(tick);
        const auto app = start_with(score::ScoreDocument{}, {stem("voice-1", 480000)});
        playback::AuditionPlayer& player = *app->transport.player;
        // Moving the player off zero first makes the later position 0 prove a seek; a fresh player
        // might simply never have moved.
        player.seek_frames_at(1000, now());
        ASSERT_TRUE(eventually([&] { return player.position() == 1000; }));
        // Written directly, since seek_playhead turns such a tick into 0 itself and the bad value
        // would never reach toggle_playback.
        app->transport.playhead_tick = tick;
        app->toggle_playback(now());
        EXPECT_TRUE(eventually([&] { return player.position() == 0 && player.playing(); }));
        ASSERT_TRUE(app->transport.play_anchor);
        EXPECT_EQ(app->transport.play_anchor->seconds, 0.0);
    }
}

TEST_F(Transport, RunsWithoutAPlayer) {
    settings::AppSettings s = settings();
    // An unknown host name leaves the app without a player. Playing, pausing and seeking must then
    // work from the anchor and the clock alone: one second at 120 bpm is two beats, 960 ticks.
    s.audio_host = "nosuch";
    const auto app = start_with(score::ScoreDocument{}, {}, s);
    ASSERT_FALSE(app->transport.player);
    app->toggle_playback(now());
    EXPECT_EQ(app->status, "Playing…");
    EXPECT_TRUE(app->transport.playing);
    app->toggle_playback(now() + 1s);
    EXPECT_EQ(app->status, "Paused");
    EXPECT_DOUBLE_EQ(app->transport.playhead_tick, 960.0);
    app->seek_playhead(100.0);
    EXPECT_EQ(app->transport.playhead_tick, 100.0);
    app->publish_audition_mix_params();  // dropped
    app->stop_and_rewind();
    EXPECT_EQ(app->transport.playhead_tick, 0.0);
}

TEST_F(Transport, SeeksWithinTheSongAndReanchorsRunningPlayback) {
    const auto app = start_with(score::ScoreDocument{}, {stem("voice-1", 480000)});
    const playback::AuditionPlayer& player = *app->transport.player;
    app->toggle_playback(now());
    // Time has to pass between the play and the seek, or the anchor's instant would be the same
    // whether or not the seek had set a new one.
    platform.clock.advance(250ms);

    // An empty song ends after four bars of four beats: 16 × 480 = 7680 ticks. At 0.5 s a beat
    // that is 8 s, or 384000 frames at 48 kHz, and the running playback continues from there.
    app->seek_playhead(1e9);  // past the song's four bars
    EXPECT_EQ(app->transport.playhead_tick, 7680.0);
    ASSERT_TRUE(app->transport.play_anchor);
    EXPECT_DOUBLE_EQ(app->transport.play_anchor->seconds, 8.0);
    EXPECT_EQ(app->transport.play_anchor->instant, now());
    EXPECT_TRUE(eventually([&] { return player.position() == 384000u; }));

    // Pauses, so the seeks below also show that a stopped transport gets no anchor from a seek.
    app->toggle_playback(now());
    for (const double tick : {-3.0, std::numeric_limits<double>::quiet_NaN()}) {
        // Leaves zero before each bad tick; otherwise the expected 0 could be left over from the
        // round before.
        app->seek_playhead(960.0);
        app->seek_playhead(tick);
        EXPECT_EQ(app->transport.playhead_tick, 0.0) << tick;
        EXPECT_FALSE(app->transport.play_anchor);
        EXPECT_TRUE(eventually([&] { return player.position() == 0; }));
    }

    // The song's end is its last note's end once that lies further.
    score::ScoreDocument longer;
    longer.notes.push_back(note_on(0, 1));
    // 9000 lies past the 7680 ticks of the four-bar minimum, so the same far seek now stops at the
    // note's end.
    longer.notes.back().end_tick = 9000;
    app->make_document_unique() = std::move(longer);
    app->seek_playhead(1e9);
    EXPECT_EQ(app->transport.playhead_tick, 9000.0);
}

TEST_F(Transport, InvalidatingAVoiceStopsOnlyWhenItsStemWasLoaded) {
    const auto app =
        start_with(score::ScoreDocument{}, {stem("voice-1", 480000), stem("voice-2", 240000)});
    const playback::AuditionPlayer& player = *app->transport.player;
    app->toggle_playback(now());

    // Neither an empty list nor channel 2, whose stem would be voice-3, touches a loaded track, so
    // playback has to go on undisturbed.
    app->invalidate_audition_channels({});
    const std::vector<MidiChannel> unloaded{MidiChannel{2}};
    app->invalidate_audition_channels(unloaded);
    EXPECT_TRUE(app->transport.playing);
    EXPECT_TRUE(eventually([&] { return player.playing(); }));
    EXPECT_EQ(app->transport.audition_tracks.size(), 2u);

    // A playhead away from zero makes the rewind below visible.
    app->transport.playhead_tick = 500.0;
    // One loaded voice in the list is enough to stop: channel 0 has the stem voice-1, while
    // channel 5 has none and is ignored.
    const std::vector<MidiChannel> loaded{MidiChannel{0}, MidiChannel{5}};
    app->invalidate_audition_channels(loaded);
    EXPECT_FALSE(app->transport.playing);
    EXPECT_FALSE(app->transport.play_anchor);
    EXPECT_EQ(app->transport.playhead_tick, 0.0);
    ASSERT_EQ(app->transport.audition_tracks.size(), 1u);
    EXPECT_EQ(app->transport.audition_tracks[0].id, "voice-2");
    EXPECT_TRUE(eventually([&] { return !player.playing(); }));
    // The player is given the remaining set too, so its buffer shrinks from 480000 frames to the
    // 240000 of voice-2.
    EXPECT_TRUE(eventually([&] { return player.buffer_frames() == 240000; }));

    app->clear_audition_tracks();
    EXPECT_TRUE(app->transport.audition_tracks.empty());
    EXPECT_TRUE(eventually([&] { return player.buffer_frames() == 0; }));
}

TEST_F(Transport, TrackIdsNameTheVoicesTheyMix) {
    // Ids count from one and channels from zero, so channel 0 is voice-1 and channel 15 is
    // voice-16.
    EXPECT_EQ(voice_track_id(MidiChannel{0}), "voice-1");
    EXPECT_EQ(voice_track_id(MidiChannel{15}), "voice-16");
    // Beyond the sixteen voices the first one's id, as the previews use.
    EXPECT_EQ(voice_track_id(MidiChannel{16}), "voice-1");
    EXPECT_EQ(voice_track_id(MidiChannel{255}), "voice-1");
    struct Case {
        std::string_view id;
        std::optional<std::uint8_t> channel;
    };
    // What follows "voice-" is read as a decimal number from 1 to 255, with leading zeros and a
    // single plus allowed. The channel is one less, but at most 15, so 17 and 255 both give the
    // last voice. Zero, 256, a minus sign, a trailing space or a capital V make the id no voice at
    // all.
    const Case cases[] = {
        {"voice-1", 0},
        {"voice-016", 15},
        {"voice-+3", 2},
        {"voice-17", 15},
        {"voice-255", 15},
        {"voice-00000012", 11},
        {"voice-0", {}},
        {"voice-256", {}},
        {"voice-x", {}},
        {"voice--3", {}},
        {"voice-++3", {}},
        {"voice-+", {}},
        {"voice-", {}},
        {"voice-3 ", {}},
        {"Voice-3", {}},
        {"ref-a", {}},
        {"voice-99999999999999999999", {}},
    };
    for (const Case& c : cases) {
        const auto channel = mix_voice_channel(c.id);
        EXPECT_EQ(channel.has_value(), c.channel.has_value()) << c.id;
        // The values are compared only when both sides have one; a mismatch in presence was
        // already reported above, and reading an empty optional would be undefined.
        if (channel && c.channel) {
            EXPECT_EQ(channel->value, *c.channel) << c.id;
        }
    }
}

TEST_F(Transport, TheMixTakesEachVoicesCastAndEachRecordingsEntry) {
    std::vector<playback::TrackBuffer> tracks;
    for (const char* id :
         {"voice-1", "voice-016", "voice-+3", "voice-17", "voice-0", "voice-x", "ref-a"}) {
        tracks.push_back(stem(id, 4800));
    }
    score::ScoreDocument doc;
    // The three casts are given differing gains, pans and switches, so a track that took its
    // settings from the wrong cast would show in the comparison.
    doc.casts[0].gain = 0.5f;
    doc.casts[0].pan = -1.0f;
    doc.casts[0].mute = true;
    doc.casts[15].gain = 0.8f;
    doc.casts[15].solo = true;
    doc.casts[2].pan = 0.5f;
    const auto app = start_with(doc, tracks);
    // Entries are matched by track id. "ref-a" is listed twice and the first entry counts; "other"
    // has no track and so adds nothing to the mix. voice-0 is not a valid voice id, so it is
    // looked up here like a recording.
    const playback::TrackMix ref_a{"ref-a", 0.5f, 0.25f, true, false};
    const playback::TrackMix voice_0{"voice-0", 0.7f, 0.6f, false, false};
    app->transport.reference_mixes = {
        {"other", 0.1f, 0.1f, false, false}, ref_a, voice_0, {"ref-a", 0.9f, 0.9f, false, false}};

    // A voice's left and right gains come from its cast's gain and pan, while the track id is kept
    // as spelled: voice-016 reads cast 15 but is not renamed to voice-16.
    const auto voice = [&](std::string id, std::size_t c) {
        const score::VocalCast& cast = doc.casts[c];
        const auto [left, right] = playback::pan_gains(cast.gain, cast.pan);
        return playback::TrackMix{std::move(id), left, right, cast.mute, cast.solo};
    };
    // One entry for each track, in track order. voice-016 and voice-17 both land on cast 15.
    // voice-x is neither a voice nor listed among the recordings' mixes, so it gets the default
    // mix.
    const std::vector<playback::TrackMix> expected{
        voice("voice-1", 0),
        voice("voice-016", 15),
        voice("voice-+3", 2),
        voice("voice-17", 15),
        voice_0,
        {"voice-x"},
        ref_a,
    };
    EXPECT_EQ(app->audition_mix(), expected);
    app->publish_audition_mix_params();
}

TEST_F(Transport, AuditionTracksAreTheVoicesAndTheRecordings) {
    // The channels are out of order and one is repeated, yet the ids come out in channel order and
    // once each. Channel 5 has no notes and is listed because its cast is a recording.
    score::ScoreDocument doc = song_on({2, 0, 2});
    doc.casts[5] = score::VocalCast::reference_audio("Take");
    doc.casts[7].model_path = "VOICE1";  // a voice without notes has no stem
    EXPECT_EQ(VelmoraApp::audition_track_ids_for(doc),
              (std::vector<std::string>{"voice-1", "voice-3", "voice-6"}));
    EXPECT_TRUE(VelmoraApp::audition_track_ids_for(score::ScoreDocument{}).empty());
}

TEST_F(Transport, RenderMixBakesTheVoicesWithNotes) {
    score::ScoreDocument doc = song_on({2, 0});
    doc.casts[5] = score::VocalCast::reference_audio("Take");
    // The active channel decides which track the bake status follows and which the job names as
    // active. It is not the first voice, so picking the first by mistake would fail.
    doc.active_channel = MidiChannel{2};
    const auto app = start_with(doc);
    app->render_mix();
    EXPECT_EQ(app->status, "Syncing workspace · baking voice stems…");
    ASSERT_TRUE(app->previews.bake_status);
    EXPECT_EQ(app->previews.bake_status->track_id, "voice-3");
    EXPECT_EQ(app->previews.bake_status->phase, render_data::BakePhase::Queued);
    EXPECT_EQ(app->previews.bake_status->ready_frames, 0u);
    const auto& bake = only_job<workers::BakeStems>(*app);
    EXPECT_EQ(bake.project_path, app->workspace_project_path);
    // The recording on channel 5 is an audition track but is not baked: only voices with notes are
    // sent, while the recording is found through the saved project.
    EXPECT_EQ(bake.track_ids, (std::vector<std::string>{"voice-1", "voice-3"}));
    EXPECT_EQ(bake.active_track, "voice-3");
    EXPECT_EQ(bake.settings, app->vocal_render_settings());
    EXPECT_EQ(bake.runtime_library, app->active_runtime_library());
    EXPECT_EQ(bake.document, app->document);
    EXPECT_EQ(bake.saved_project, std::nullopt) << "a song never saved has no recordings";

    // Without notes the bake is queued all the same; the recordings are
    // the saved project's.
    app->make_document_unique() = score::ScoreDocument{};
    app->project_path = data / "Song.velmora";
    app->render_mix();
    EXPECT_TRUE(only_job<workers::BakeStems>(*app, 2).track_ids.empty());
    EXPECT_EQ(only_job<workers::BakeStems>(*app, 2).saved_project, app->project_path);
}

// The stems a bake or the sound cache read, with their audio ids, go to the
// next bake; a voice whose stem is dropped, or every voice once the tracks
// are cleared, is handed none.
TEST_F(Transport, EachBakeIsHandedTheStemsTheEditorHolds) {
    const auto app = start_with(song_on({0, 1}));
    // The audio id is one digit repeated 64 times, so stems for the same voice can be told apart
    // by their ids alone.
    const auto held = [](std::string id, char digit) {
        return workers::HeldStem{std::string(64, digit), stem(std::move(id), 480), {}, nullptr};
    };
    const std::vector<workers::HeldStem> baked_held{held("voice-1", 'a'), held("voice-2", 'b')};
    workers::StemsBaked baked;
    baked.stems = {baked_held[0].stem, baked_held[1].stem};
    baked.held = baked_held;
    baked.document = app->document;
    // The result is handed in directly, because the recording lanes end every bake as cancelled
    // and would never deliver one.
    app->handle_io_result(std::move(baked), ResultOrigin{.task = 9000});
    EXPECT_EQ(app->transport.audition_tracks.size(), 2u);
    app->render_mix();
    EXPECT_EQ(only_job<workers::BakeStems>(*app).held, baked_held);

    // Channel 1 is voice-2. Dropping its track must also drop its held stem, or the next bake
    // would be offered audio that no longer fits the voice.
    const std::vector<MidiChannel> second{MidiChannel{1}};
    app->invalidate_audition_channels(second);
    app->render_mix();
    EXPECT_EQ(only_job<workers::BakeStems>(*app, 2).held,
              std::vector<workers::HeldStem>{baked_held[0]});

    const std::vector<workers::HeldStem> cached_held{held("voice-1", 'c')};
    // Loading from the cache replaces what was held: the next bake gets voice-1 with the id made
    // of c, not the earlier one made of a.
    app->handle_io_result(workers::SoundCacheLoaded{{cached_held[0].stem}, {}, true, cached_held},
                          ResultOrigin{.task = 9001});
    app->render_mix();
    EXPECT_EQ(only_job<workers::BakeStems>(*app, 3).held, cached_held);

    app->clear_audition_tracks();
    app->render_mix();
    EXPECT_TRUE(only_job<workers::BakeStems>(*app, 4).held.empty());
}

TEST_F(Transport, StemExportsNameTheirFilesOrSayWhyNot) {
    const auto app = start_with(score::ScoreDocument{});
    // With no notes there is nothing to export, so the refusal goes on the status line and the
    // lane stays idle.
    app->export_all_stems();
    EXPECT_EQ(app->status, "Project has no voice channels with notes");
    EXPECT_EQ(app->jobs.io.queue_snapshot().running, std::nullopt);

    score::ScoreDocument doc = song_on({1, 0});
    doc.casts[0].name = "Lead";
    // The two names differ only in case and still count as the same file, since some file systems
    // would let one stem overwrite the other.
    doc.casts[1].name = "LEAD";
    app->make_document_unique() = doc;
    app->project_path = data / "Song.velmora";
    app->export_all_stems();
    EXPECT_EQ(app->status,
              "Two stems resolve to \"Song - Lead.wav\". Add {{channel_number}} to the template.");
    // The singer must change the template: the refusal stays in sight among
    // the failures, whatever status follows.
    EXPECT_EQ(app->failures.notice(main_window::FailureTopic::Export), app->status);

    app->make_document_unique().casts[1].name = "Choir";
    // Set directly to show that an export, like a bake, is handed the stems already held.
    app->transport.held_stems = {
        workers::HeldStem{std::string(64, 'a'), stem("voice-1", 480), {}, nullptr}};
    app->export_all_stems();
    EXPECT_EQ(app->status, "Baking and exporting mono voice stems…");
    const auto& exported = only_job<workers::PrepareStemExport>(*app);
    EXPECT_EQ(exported.project, app->workspace_project_path);
    EXPECT_EQ(exported.settings, app->vocal_render_settings());
    EXPECT_EQ(exported.track_ids, (std::vector<std::string>{"voice-1", "voice-2"}));
    EXPECT_EQ(exported.targets,
              (std::vector<workers::StemTarget>{{"voice-1", "Song - Lead.wav"},
                                                {"voice-2", "Song - Choir.wav"}}));
    EXPECT_EQ(exported.runtime_library, app->active_runtime_library());
    EXPECT_EQ(exported.document, app->document);
    EXPECT_FALSE(exported.single);
    EXPECT_EQ(exported.held, app->transport.held_stems);
    EXPECT_EQ(exported.saved_project, app->project_path);

    // Only the voices passed in are exported: channel 1 alone gives voice-2 and its single target,
    // though channel 0 has notes as well.
    const std::vector<MidiChannel> active{MidiChannel{1}};
    EXPECT_TRUE(app->submit_stem_export(active, true, "Baking and exporting active stem…"));
    EXPECT_EQ(app->status, "Baking and exporting active stem…");
    const auto& single = only_job<workers::PrepareStemExport>(*app, 2);
    EXPECT_TRUE(single.single);
    EXPECT_EQ(single.targets, (std::vector<workers::StemTarget>{{"voice-2", "Song - Choir.wav"}}));

    // A template that would lead out of the chosen folder is refused: the call returns false and
    // the reason takes the place of the status text passed in.
    app->make_document_unique().meta.stem_export_template = "../{{channel}}.wav";
    EXPECT_FALSE(app->submit_stem_export(active, true, "Baking and exporting active stem…"));
    EXPECT_EQ(app->status, "stem template cannot contain path separators");
}

TEST_F(Transport, TheStemProjectNameIsTheSavedFilesName) {
    const auto app = start_with(score::ScoreDocument{});
    app->make_document_unique().name = "Doc name";
    struct Case {
        std::optional<fs::path> project;
        std::string name;
    };
    // Only a final ".velmora" is cut, in either case, so take.two.velmora keeps its inner dot,
    // Song.wav stays whole and a file named just .velmora gives an empty name. The document's name
    // is used when there is no path or when the file name is not valid UTF-8, as with the byte
    // 0xff.
    const Case cases[] = {
        {data / "Song.VELMORA", "Song"}, {std::nullopt, "Doc name"},
        {data / ".velmora", ""},         {data / "take.two.velmora", "take.two"},
        {data / "Song.wav", "Song.wav"}, {data / "Song\xff.velmora", "Doc name"},
        {data / "velmora", "velmora"},
    };
    for (const Case& c : cases) {
        app->project_path = c.project;
        EXPECT_EQ(app->stem_project_name(), c.name) << (c.project ? c.project->string() : "none");
    }
}

TEST_F(Transport, AReferenceGoesToTheFirstFreeChannelOfASavedProject) {
    struct Case {
        std::string what;
        std::string cast_3_name;
        std::uint8_t target;
    };
    // Notes take channels 0 to 2, so channel 3 is the first candidate and its name alone decides.
    // " Cast 4" is neither blank nor does it begin with "Cast ", because of the leading space, so
    // it counts as the user's and the recording goes to channel 4.
    const Case cases[] = {
        {"a default name is free", "Cast 4", 3},
        {"a blank name is free", "  ", 3},
        {"a name of the user's is taken", "Choir", 4},
        {"an untrimmed default is taken", " Cast 4", 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new log for each case lets every app's import be job number one.
        jobs = std::make_shared<JobLog>();
        score::ScoreDocument doc = song_on({0, 1, 2});
        doc.casts[3].name = c.cast_3_name;
        const auto app = start_with(doc);
        app->project_path = data / "Song.velmora";
        app->import_reference();
        EXPECT_EQ(app->status, "Importing reference audio…");
        const auto& job = only_job<workers::ImportReference>(*app);
        EXPECT_EQ(job.channel, c.target);
        EXPECT_EQ(job.project, data / "Song.velmora");
        EXPECT_EQ(job.workspace, app->workspace_project_path);
        EXPECT_EQ(job.settings, app->vocal_render_settings());
        EXPECT_EQ(job.document, app->document);
        // The document sent with the job is kept under its task. It is still there because
        // only_job drops the completion without passing it to the app.
        ASSERT_EQ(app->jobs.documents.size(), 1u);
        EXPECT_EQ(app->jobs.documents.begin()->second, app->document);
    }
}

TEST_F(Transport, AReferenceNeedsASavedProjectAndAFreeChannel) {
    score::ScoreDocument full;
    for (std::uint8_t c = 0; c < 16; ++c) {
        // Even channels are taken by a cast id alone and odd ones by a model path alone, with no
        // notes anywhere, so each of the two must be enough by itself.
        full.casts[c].cast_id = c % 2 == 0 ? "voice.x" : "";
        full.casts[c].model_path = c % 2 == 0 ? "" : "VOICE1";
    }
    const auto app = start_with(full);
    app->project_path = data / "Song.velmora";
    app->import_reference();
    EXPECT_EQ(app->status, "All 16 voice channels are in use");

    // The new document has free channels again, so the missing project path is now the only ground
    // for refusing. The import is remembered as the pending action.
    app->project_path.reset();
    app->make_document_unique() = score::ScoreDocument{};
    app->import_reference();
    EXPECT_EQ(app->status, "Save the project first to import a reference track");
    EXPECT_EQ(app->pending_action, app_state::ShellAction::ImportReference);
    EXPECT_TRUE(app->jobs.documents.empty());
    EXPECT_EQ(app->jobs.io.queue_snapshot().running, std::nullopt);
}

TEST_F(Transport, AReferenceDeletionKeepsTheDocumentItWasGiven) {
    const auto app = start_with(song_on({0}));
    // This snapshot has a note on channel 5 that the app's own document lacks, so sending the
    // current document by mistake would show.
    const workers::DocumentSnapshot given =
        std::make_shared<const score::ScoreDocument>(song_on({0, 5}));
    // A recording is stored with the project, so without a project path there is no deletion to
    // queue and no task comes back.
    EXPECT_FALSE(app->submit_reference_deletion(MidiChannel{5}, given));
    EXPECT_EQ(app->status, "Reference voice has no project storage");

    app->project_path = data / "Song.velmora";
    const auto task = app->submit_reference_deletion(MidiChannel{5}, given);
    ASSERT_TRUE(task);
    EXPECT_EQ(app->status, "Deleting reference voice…");
    const auto& job = only_job<workers::DeleteReferenceVoice>(*app);
    EXPECT_EQ(job.channel, 5);
    EXPECT_EQ(job.project, data / "Song.velmora");
    EXPECT_EQ(job.workspace, app->workspace_project_path);
    EXPECT_EQ(job.document, given);
    ASSERT_TRUE(app->jobs.documents.contains(*task));
    EXPECT_EQ(app->jobs.documents.at(*task), given);
}

// Delete voice keeps the recording while an undo step casts it: a save keeps
// its clip, an import right after it goes to another channel (and is kept
// too while it runs), a compaction keeps both, and the undo casts the
// recording again. A history emptied (as by an open) keeps only what the
// document casts.
TEST_F(Transport, AnUndoStepsRecordingIsKeptFromSavesImportsAndCompaction) {
    score::ScoreDocument doc = song_on({0});
    doc.casts[1] = score::VocalCast::reference_audio("Take");
    const auto app = start_with(doc);
    app->project_path = data / "Song.velmora";
    // Bit n of the set stands for channel n, so 0b10 is channel 1 alone.
    EXPECT_EQ(app->kept_reference_channels(), workers::ChannelSet{0b10});

    // Made as an undo step: afterwards the document no longer casts the recording, and only the
    // history still refers to it.
    testing::edit_step(
        *app, [](score::ScoreDocument& doc) { voice_rail::delete_reference_voice(doc, 1); });
    app->edit.unsaved = false;  // as the deletion's own save leaves it
    EXPECT_FALSE(app->document->casts[1].is_reference_audio());
    EXPECT_TRUE(app->save_project(false));
    const auto& save = only_job<workers::SaveProject>(*app);
    EXPECT_EQ(save.kept_references, workers::ChannelSet{0b10});

    app->edit.unsaved = false;
    app->import_reference();
    // Channel 1 looks free in the document, but importing there would overwrite the clip the undo
    // step needs, so the import moves on to channel 2.
    EXPECT_EQ(only_job<workers::ImportReference>(*app, 2).channel, 2);
    // Channel 1 is kept for the undo step and channel 2 for the import, which the app still
    // regards as running since its completion was dropped.
    EXPECT_EQ(app->kept_reference_channels(), workers::ChannelSet{0b110});
    app->run_action(app_state::ShellAction::CompactCache);
    EXPECT_EQ(only_job<workers::CompactProject>(*app, 3).kept_references,
              workers::ChannelSet{0b110});

    app->do_undo();
    EXPECT_TRUE(app->document->casts[1].is_reference_audio());
    // With the history and the running imports emptied, channel 2 is let go. Channel 1 stays
    // because the undo put its cast back into the document.
    app->undo.clear();
    app->jobs.reference_imports.clear();
    EXPECT_EQ(app->kept_reference_channels(), workers::ChannelSet{0b10});
}

}  // namespace
}  // namespace velmora::app
