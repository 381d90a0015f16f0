/*
 * Drives a BakeProgress with hand-built engine events and checks the fraction, the message and the
 * stage map it derives from them. An observe call yields an update or nothing. Stage fractions are
 * stored by track and stage, weighted, summed and divided by the track total to give the
 * aggregate; the reported fraction also follows track counts and the mix, and does not fall. This
 * state builds up from call to call, so the order of events inside a test matters, while the tests
 * share none of it. The last test checks the same bounds on random streams.
 */
#include "velmora/workers/jobs/bake_progress.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace velmora::workers::jobs {
namespace {

namespace ek = studio::event_kind;
using studio::Stage;

// The weight test sums over this list and random_event indexes it with 0 to 7, so its length and
// that range have to change together.
constexpr std::array kStages{Stage::PhonePlan,   Stage::EngineScore, Stage::Timing,
                             Stage::PredictedF0, Stage::SelectedF0,  Stage::Mel,
                             Stage::Stem,        Stage::Mix};

// Only the kind is filled in; the rest of the event keeps its defaults, because these tests tell
// events apart by kind alone.
studio::Event event(studio::EventKind kind) {
    studio::Event out;
    out.kind = std::move(kind);
    return out;
}

studio::Event stage_progress(std::string track, Stage stage, float fraction) {
    return event(ek::StageProgress{std::move(track), stage, fraction});
}

// Drops the updates, since callers look only at the state left behind. Mix is reported along with
// the rest although it weighs nothing, so the track's weighted sum ends at 1.
void complete_every_stage(BakeProgress& progress, const std::string& track) {
    for (const Stage stage : kStages) {
        (void)progress.observe(stage_progress(track, stage, 1.0F));
    }
}

TEST(BakeProgress, TheStageWeightsOfOneTrackAddUpToOne) {
    float sum = 0.0F;
    for (const Stage stage : kStages) {
        sum += stage_weight(stage);
    }
    // The weights are added as floats, so the sum may miss 1 by rounding. Mix must be exactly 0:
    // finishing it adds nothing to the aggregate.
    EXPECT_NEAR(sum, 1.0F, 1e-6F);
    EXPECT_EQ(stage_weight(Stage::Mix), 0.0F);
}

// The divisor is the announced total and not the number of tracks seen so far: voice-1 contributes
// 1.0, the silent second track 0, and 1.0 / 2 is 0.5.
TEST(BakeProgress, OneOfTwoTracksCompleteIsHalfWay) {
    BakeProgress progress("", 2);
    complete_every_stage(progress, "voice-1");
    EXPECT_NEAR(progress.aggregate_fraction(), 0.5F, 1e-6F);
}

TEST(BakeProgress, AFinishedStemStageAloneIsItsWeight) {
    BakeProgress progress("", 1);
    (void)progress.observe(stage_progress("voice-1", Stage::Stem, 1.0F));
    EXPECT_FLOAT_EQ(progress.aggregate_fraction(), 0.35F);
}

// With both tracks full the weighted sum is 2 / 2 = 1, yet the aggregate stops at 0.99. Even the
// completion event keeps the bar at that cap, so a listener cannot take a fraction of 1 as the
// sign that a bake has ended.
TEST(BakeProgress, EveryTrackCompleteIsCappedBelowOne) {
    BakeProgress progress("", 2);
    complete_every_stage(progress, "voice-1");
    complete_every_stage(progress, "voice-2");
    EXPECT_FLOAT_EQ(progress.aggregate_fraction(), 0.99F);
    const auto done = progress.observe(event(ek::Completed{}));
    ASSERT_TRUE(done);
    EXPECT_FLOAT_EQ(done->fraction, 0.99F);
}

// The entry first gets 1.5, which is stored as 1.0. A later 0.2 would be lower and is ignored, so
// a stage that reports again from its start does not pull the bar back.
TEST(BakeProgress, AStageFractionIsClampedAndNeverLowered) {
    BakeProgress progress("", 1);
    (void)progress.observe(stage_progress("voice-1", Stage::Mel, 1.5F));
    EXPECT_EQ(progress.stage_fractions().at({"voice-1", Stage::Mel}), 1.0F);
    (void)progress.observe(stage_progress("voice-1", Stage::Mel, 0.2F));
    EXPECT_EQ(progress.stage_fractions().at({"voice-1", Stage::Mel}), 1.0F);
    // A NaN leaves the entry as it was.
    (void)progress.observe(
        stage_progress("voice-1", Stage::Mel, std::numeric_limits<float>::quiet_NaN()));
    EXPECT_EQ(progress.stage_fractions().at({"voice-1", Stage::Mel}), 1.0F);
}

// A total of 0 replaces the 3 given at construction and is kept as it is, which also shows in the
// message as 1/0. Dividing by it must not reach the fraction, which becomes 0.9, the same value a
// finished 2 of 2 gives.
TEST(BakeProgress, ATrackProgressWithoutTotalCountsTrackOneOfZero) {
    BakeProgress progress("", 3);
    const auto update = progress.observe(event(ek::TrackProgress{"voice-1", 0, 0}));
    ASSERT_TRUE(update);
    EXPECT_FLOAT_EQ(update->fraction, 0.9F);
    EXPECT_EQ(update->message, "Baking voice-1 · track 1/0");
    EXPECT_EQ(progress.total_tracks(), 0u);
    // The aggregate then divides by 1.
    (void)progress.observe(stage_progress("voice-1", Stage::Stem, 1.0F));
    EXPECT_FLOAT_EQ(progress.aggregate_fraction(), 0.35F);
}

// Both the phrase total and the frame total are 0 here, so there is nothing to divide by, and the
// stage counts as finished instead of staying at zero.
TEST(BakeProgress, APhraseWithoutCountsCompletesItsStage) {
    BakeProgress progress("", 1);
    (void)progress.observe(event(ek::PhraseProgress{"voice-1", Stage::Mel, 4, 0, 0, 0, 0}));
    EXPECT_EQ(progress.stage_fractions().at({"voice-1", Stage::Mel}), 1.0F);
}

// The last two numbers are frames done and frames in total, the first two the phrase index and the
// phrase count. Frames are used when they have a total: 25 / 100 is 0.25. Without one the
// zero-based phrase index counts as done, so index 2 of 4 gives (2 + 1) / 4 = 0.75.
TEST(BakeProgress, APhraseFractionComesFromFramesElsePhrases) {
    BakeProgress progress("", 1);
    (void)progress.observe(event(ek::PhraseProgress{"voice-1", Stage::Mel, 0, 4, 0, 25, 100}));
    EXPECT_EQ(progress.stage_fractions().at({"voice-1", Stage::Mel}), 0.25F);
    (void)progress.observe(event(ek::PhraseProgress{"voice-1", Stage::Stem, 2, 4, 0, 0, 0}));
    EXPECT_EQ(progress.stage_fractions().at({"voice-1", Stage::Stem}), 0.75F);
    // Frames past the total enter the map as they are; the aggregate is
    // clamped.
    (void)progress.observe(event(ek::PhraseProgress{"voice-1", Stage::Timing, 0, 1, 0, 300, 100}));
    EXPECT_EQ(progress.stage_fractions().at({"voice-1", Stage::Timing}), 3.0F);
}

// The same artifact event is observed twice to show that its effect depends on what came before.
// It has no frame count of its own, so it yields nothing until a phrase of the focus track has
// supplied one.
TEST(BakeProgress, TheFocusF0BakedWaitsForItsFrameTotal) {
    BakeProgress progress("voice-1", 1);
    const studio::Event ready = event(ek::ArtifactReady{"voice-1", Stage::SelectedF0, "f0", false});
    EXPECT_FALSE(progress.observe(ready));

    // The phrase carries 50 of 200 frames. Both numbers go into the F0 progress, and the 200 is
    // remembered for the artifact that follows.
    const auto phrase = progress.observe(
        event(ek::PhraseProgress{"voice-1", Stage::PredictedF0, 0, 2, 0, 50, 200}));
    ASSERT_TRUE(phrase);
    EXPECT_EQ(phrase->f0_progress, (F0Progress{"voice-1", 0, 50, 200, Stage::PredictedF0}));
    EXPECT_EQ(progress.focus_total_frames(), 200u);

    const auto baked = progress.observe(ready);
    ASSERT_TRUE(baked);
    EXPECT_EQ(baked->message, "voice-1 · F0 baked");
    // The remembered total fills all three frame fields, which marks the curve as complete, and
    // the stage changes from predicted to selected.
    EXPECT_EQ(baked->f0_progress, (F0Progress{"voice-1", 200, 200, 200, Stage::SelectedF0}));

    // Another track's pitch is not followed.
    const auto other =
        progress.observe(event(ek::PhraseProgress{"voice-2", Stage::PredictedF0, 0, 1, 0, 5, 9}));
    ASSERT_TRUE(other);
    // The event still gives an update for the bar, but without F0 progress, and its total of 9
    // frames must not overwrite the 200 of the focus track.
    EXPECT_FALSE(other->f0_progress);
    EXPECT_EQ(progress.focus_total_frames(), 200u);
}

// A completion does not raise the fraction by itself. With no earlier event there is nothing to
// hold on to, so the message appears at 0 and not near the end of the bar.
TEST(BakeProgress, TheKeepAlivesCompletionInAFreshAggregatorIsAtZero) {
    BakeProgress progress("", 1);
    const auto update = progress.observe(event(ek::Completed{}));
    ASSERT_TRUE(update);
    EXPECT_EQ(update->message, "Loading audition audio");
    EXPECT_EQ(update->fraction, 0.0F);
}

// The finished stem moves the bar before the cache hit arrives, so the hit has to report exactly
// the value already reached. The later miss names a track not seen before, which must not change
// the fraction either.
TEST(BakeProgress, ACacheEventNeverMovesTheFraction) {
    BakeProgress progress("", 1);
    (void)progress.observe(stage_progress("voice-1", Stage::Mel, 0.5F));
    const float before = progress.fraction();
    (void)progress.observe(stage_progress("voice-1", Stage::Stem, 1.0F));
    const auto update = progress.observe(event(ek::Cache{true, "voice-1", Stage::Stem, "key"}));
    ASSERT_TRUE(update);
    EXPECT_FLOAT_EQ(update->fraction, progress.fraction());
    EXPECT_GT(progress.fraction(), before);
    const float after_cache = progress.fraction();
    (void)progress.observe(event(ek::Cache{false, "voice-2", Stage::Mel, "k2"}));
    EXPECT_EQ(progress.fraction(), after_cache);
}

// One row of the table below: an event, and what a prepared aggregator must answer to it.
struct MessageCase {
    const char* name;
    studio::EventKind kind;
    std::optional<std::string> message;  // none: no update
    float fraction;                      // the fraction after, from 0.2 before
};

// The fractions of the track rows fit 0.9 * index / total: 1 of 2 gives 0.45 and 2 of 2 gives 0.9.
// The finished stem gives its weight, 0.35, and the mix artifact 0.98. Rows that would give less
// than the starting value, such as the predicted pitch stage, stay at 0.2.
TEST(BakeProgress, EachEventKindGivesItsMessage) {
    const std::vector<MessageCase> cases{
        {"Accepted", ek::Accepted{}, std::nullopt, 0.2F},
        {"HandshakeReady", ek::HandshakeReady{"1", {}}, std::nullopt, 0.2F},
        {"Cache hit", ek::Cache{true, "voice-1", Stage::Mel, "k"}, "voice-1 · mel cache hit", 0.2F},
        {"Cache miss", ek::Cache{false, "voice-2", Stage::PhonePlan, "k"},
         "voice-2 · phone plan cache miss", 0.2F},
        {"SingerLoading", ek::SingerLoading{"/voices/a"}, "Loading singer /voices/a", 0.2F},
        {"TrackProgress", ek::TrackProgress{"voice-2", 1, 2}, "Baking voice-2 · track 2/2", 0.45F},
        {"TrackProgress of the mix", ek::TrackProgress{"__mix__", 2, 2}, "Mixing 2 baked tracks",
         0.9F},
        {"StageProgress", ek::StageProgress{"voice-1", Stage::PredictedF0, 1.0F},
         "voice-1 · predicted pitch", 0.2F},
        {"PhraseProgress", ek::PhraseProgress{"voice-1", Stage::Stem, 0, 1, 0, 1, 1},
         "Baking voice-1 · vocoder · full-track pass", 0.35F},
        {"ArtifactReady of the mix", ek::ArtifactReady{"__mix__", Stage::Mix, "m", false},
         "Finalizing stereo mix", 0.98F},
        {"ArtifactReady of another stage", ek::ArtifactReady{"voice-1", Stage::Stem, "s", false},
         std::nullopt, 0.2F},
        {"ArtifactDescription", ek::ArtifactDescription{"a", "voice-1", Stage::Stem, "flac", ""},
         std::nullopt, 0.2F},
        {"ModelKeepAlive", ek::ModelKeepAlive{{"a", "b"}}, "Keeping 2 singer model(s) hot", 0.2F},
        {"Completed", ek::Completed{"x"}, "Loading audition audio", 0.2F},
        {"Failed", ek::Failed{studio::FailureCode::Engine, "m", false}, std::nullopt, 0.2F},
        {"ModelSectionState",
         ek::ModelSectionState{"voice-1", studio::ModelSection::Acoustic,
                               studio::ModelSectionLifecycleState::Resident},
         "voice-1 · Acoustic · Resident", 0.2F},
        {"InferenceMetric", ek::InferenceMetric{"voice-1", "cpu", {}, 1, 2, 3, 4}, std::nullopt,
         0.2F},
    };
    // Two events set the start: 2 of 9 gives 0.9 * 2 / 9 = 0.2, then 0 of 1 sets the total to one
    // track without lowering the fraction. In the other order the total would stay 9 and the stem
    // row would come out far below 0.35.
    for (const MessageCase& c : cases) {
        SCOPED_TRACE(c.name);
        // 0.2 reported before the event, one track in total.
        BakeProgress progress("voice-1", 1);
        (void)progress.observe(event(ek::TrackProgress{"voice-1", 2, 9}));
        (void)progress.observe(event(ek::TrackProgress{"voice-1", 0, 1}));
        ASSERT_FLOAT_EQ(progress.fraction(), 0.2F);
        const auto update = progress.observe(event(c.kind));
        // A kind without a message must also leave the stored fraction alone, because a change
        // there would show up unannounced in the next update.
        if (!c.message) {
            EXPECT_FALSE(update);
            EXPECT_FLOAT_EQ(progress.fraction(), 0.2F);
            continue;
        }
        ASSERT_TRUE(update);
        EXPECT_EQ(update->message, *c.message);
        EXPECT_FLOAT_EQ(update->fraction, c.fraction);
        EXPECT_EQ(update->fraction, progress.fraction());
        // The cache details are present for cache events and absent for the other kinds, so a
        // receiver can test the field instead of the message text.
        EXPECT_EQ(update->cache.has_value(), c.kind.holds<ek::Cache>());
    }
}

// The task id is not part of the update; it is passed in at conversion, while the cache details
// are carried over with track, key, hit flag and stage.
TEST(BakeProgress, AnUpdateBecomesTheJobsProgressMessage) {
    BakeProgress progress("", 1);
    const auto update = progress.observe(event(ek::Cache{false, "voice-1", Stage::Mel, "key"}));
    ASSERT_TRUE(update);
    const IoProgress message = update->progress(9);
    EXPECT_EQ(message.task_id, 9u);
    EXPECT_EQ(message.message, "voice-1 · mel cache miss");
    EXPECT_EQ(message.cache, (CacheProgress{"voice-1", "key", false, Stage::Mel}));
    EXPECT_FALSE(message.log);
}

// Events of every kind the aggregator weighs, with random tracks, stages and
// values, NaN and out-of-range ones among them.
studio::Event random_event(std::mt19937& random) {
    // The bounds are inclusive: 0 to 7 covers the stage list as well as the switch below, whose
    // default takes 7.
    std::uniform_int_distribution<int> pick(0, 7);
    std::uniform_int_distribution<int> track(1, 3);
    // Zero is in range on purpose, so that empty totals and indexes beyond the total turn up in
    // the stream.
    std::uniform_int_distribution<std::uint64_t> count(0, 6);
    std::uniform_real_distribution<float> value(-0.5F, 1.5F);
    const std::string id = "voice-" + std::to_string(track(random));
    const Stage stage = kStages.at(static_cast<std::size_t>(pick(random)));
    switch (pick(random)) {
        case 0:
            return event(ek::TrackProgress{id, count(random), count(random)});
        case 1: {
            // One draw in eight becomes NaN; the others lie between -0.5 and 1.5, so both ends of
            // the clamp are reached.
            const float v =
                pick(random) == 0 ? std::numeric_limits<float>::quiet_NaN() : value(random);
            return stage_progress(id, stage, v);
        }
        case 2:
            return event(ek::PhraseProgress{id, stage, count(random), count(random), 0,
                                            count(random), count(random)});
        case 3:
            return event(ek::ArtifactReady{id, stage, "a", false});
        case 4:
            return event(ek::Completed{});
        case 5:
            return event(ek::Cache{pick(random) < 4, id, stage, "k"});
        case 6:
            return event(ek::ModelKeepAlive{{"m"}});
        default:
            return event(ek::SingerLoading{"v"});
    }
}

// The fixed seed makes a failure repeatable with the same standard library; the distributions may
// map the same generator output differently in another one. Each stream has its own aggregator, so
// the lower bound starts at 0 again.
TEST(BakeProgress, ARandomEventStreamNeverFallsAndNeverReachesOne) {
    std::mt19937 random(20240517);
    for (int stream = 0; stream < 50; ++stream) {
        BakeProgress progress("voice-1", 3);
        float last = 0.0F;
        for (int i = 0; i < 200; ++i) {
            const auto update = progress.observe(random_event(random));
            ASSERT_GE(progress.fraction(), last);
            ASSERT_LT(progress.fraction(), 1.0F);
            ASSERT_FALSE(std::isnan(progress.fraction()));
            // An update has to carry the fraction just stored, otherwise what is displayed and
            // what later events build on would drift apart.
            if (update) {
                ASSERT_EQ(update->fraction, progress.fraction());
            }
            last = progress.fraction();
        }
    }
}

}  // namespace
}  // namespace velmora::workers::jobs
