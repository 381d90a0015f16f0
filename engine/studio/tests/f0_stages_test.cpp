/*
 * Runs the stages that predict and select the pitch curve (F0) of a two-note project, and checks
 * the artifact ids, the stored rows and the trace of events sent on the way. The trace shows which
 * work was done: a stage found in the cache leaves a hit, a computed one a miss with progress, and
 * a model run a metric per sung phrase. Taking the trace empties it, so tests that start from a
 * finished timing stage see only the events of the call they examine.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <array>
#include <string>
#include <vector>

#include "stage_rig.hpp"

namespace quorvantel::studio {
namespace {

using namespace velmora::stage_keys;

namespace fx = testing;
namespace vs = velmora::studio;
using test::hits;
using test::StageRig;
using test::Trace;
using velmora::track::VocalTrackDefinition;
using vs::FailureCode;

// The closing progress entry must stay last: the cancel test removes it to describe a run whose
// result was dropped.
Trace predicted_miss() {
    Trace out = test::model_miss_opening(Stage::PredictedF0, "pitch");
    out.insert(out.end(), test::kSungPhrases, "metric pitch");
    out.push_back("progress predicted_f0 1");
    return out;
}

// Progress 0 comes twice, once before the lookup and once after the miss, when the work begins.
// There is no metric, as selecting runs no model.
const Trace kSelectedMiss{"progress selected_f0 0", "miss selected_f0", "progress selected_f0 0",
                          "progress selected_f0 1"};

// The committed definition, its fingerprint and its timing artifact.
struct Track {
    VocalTrackDefinition definition;
    std::string fingerprint;
    std::string timing_id;
};

// Brings the project as far as a stored timing artifact and then empties the trace, so that what a
// test sees next starts at the F0 stages. The checks are EXPECT because a fatal ASSERT can't be
// used in a function that returns a value; fallback values keep it going.
Track timed_track(StageRig& rig) {
    Track t;
    auto definition = rig.engine.chain().definition(rig.track());
    EXPECT_TRUE(definition.has_value());
    t.definition = definition.value_or(VocalTrackDefinition{});
    auto fingerprint = singer_fingerprint(rig.engine.store(), t.definition);
    EXPECT_TRUE(fingerprint.has_value());
    t.fingerprint = fingerprint.value_or("");
    auto timing = rig.engine.chain().ensure_timing(rig.req, rig.track(), rig.cancel, rig.sink);
    // The streamed message is evaluated only if the check fails, which is just when there is an
    // error to read.
    EXPECT_TRUE(timing.has_value()) << timing.error().message;
    t.timing_id = timing.value_or("");
    rig.take_trace();
    return t;
}

// Puts a curve straight into the cache under a stage and key of the test's choice. No stage checks
// the values on this way, so a test can plant curves that are too short, negative or filed under
// another track.
std::string put_f0(const StudioEngine& engine, std::string_view track, std::string_view stage,
                   std::string_view key, const std::vector<float>& values) {
    const std::array<std::uint64_t, 1> shape{values.size()};
    auto stored =
        engine.store().put_f32_cache(track, stage, key, "velmora", false, "()", shape, values);
    EXPECT_TRUE(stored.has_value()) << stored.error().display();
    return stored ? stored->artifact_id : "";
}

TEST(f0_stages, SelectedColdThenAgain) {
    StageRig rig;
    auto cold = rig.engine.chain().ensure_selected_f0(rig.req, rig.track(), rig.cancel, rig.sink);
    ASSERT_TRUE(cold.has_value()) << cold.error().message;
    // Asking for the selection alone is enough: the chain first makes the timing, then the
    // prediction, then the selection.
    EXPECT_EQ(rig.take_trace(), test::join({test::timing_cold(), predicted_miss(), kSelectedMiss}));

    auto selected = rig.engine.store().cache_by_id(*cold);
    ASSERT_TRUE(selected.has_value());
    EXPECT_EQ(selected->stage, "selected_f0");
    EXPECT_EQ(selected->origin, "quorvantel");
    EXPECT_FALSE(selected->pinned);
    auto values = complete_f0_artifact(rig.engine.store(), rig.track(), *cold, Stage::SelectedF0,
                                       fx::kTwoNotesFrames);
    ASSERT_TRUE(values.has_value()) << values.error().message;

    auto again = rig.engine.chain().ensure_selected_f0(rig.req, rig.track(), rig.cancel, rig.sink);
    ASSERT_TRUE(again.has_value()) << again.error().message;
    EXPECT_EQ(*again, *cold);
    // The second request looks up the same five stages in order and finds them all, so no model
    // runs.
    EXPECT_EQ(rig.take_trace(), hits({Stage::PhonePlan, Stage::EngineScore, Stage::Timing,
                                      Stage::PredictedF0, Stage::SelectedF0}));

    // The later stages' S is the key the selection was stored under.
    Track t = timed_track(rig);
    auto predicted = rig.engine.store().find_cache(
        rig.track(), "predicted_f0", predicted_f0_source_key(t.definition, t.fingerprint));
    // Two levels: the outer value says that the lookup worked, the inner one that a row was found.
    ASSERT_TRUE(predicted.has_value() && predicted->has_value());
    auto s = selected_f0_source_key(rig.engine.store(), rig.track(), t.definition, t.fingerprint,
                                    fx::kTwoNotesFrames);
    ASSERT_TRUE(s.has_value());
    EXPECT_EQ(*s, selected->cache_key);
}

// With a pitch-influence policy the render runs no tone hook, so the tone
// weight is no part of the selected-F0 key; without one it is.
TEST(f0_stages, SelectedKeyIgnoresTheToneWeightUnderAPolicy) {
    fx::FixtureOptions options;
    // With a pinned curve the key is the digest of that curve, whatever the settings say, so the
    // comparison below would prove nothing.
    options.pin_selected_f0 = false;
    StageRig rig(std::move(options));
    Track t = timed_track(rig);
    const auto key = [&](const VocalTrackDefinition& definition) {
        auto s = selected_f0_source_key(rig.engine.store(), rig.track(), definition, t.fingerprint,
                                        fx::kTwoNotesFrames);
        EXPECT_TRUE(s.has_value());
        return s.value_or("");
    };
    // The two definitions differ in the tone weight alone, 0.5 against 0.8, and under the policy
    // their keys must agree.
    VocalTrackDefinition policy = t.definition;
    policy.pitch_influence_policy = velmora::language::PitchInfluencePolicy{};
    policy.vietnamese_tone_weight = 0.5f;
    VocalTrackDefinition policy_other = policy;
    policy_other.vietnamese_tone_weight = 0.8f;
    EXPECT_EQ(key(policy_other), key(policy));

    // The same pair without the policy is the counter-check: here the keys must differ, which
    // shows that the weight normally counts and that the equality above is due to the policy.
    VocalTrackDefinition plain = policy;
    plain.pitch_influence_policy.reset();
    VocalTrackDefinition plain_other = plain;
    plain_other.vietnamese_tone_weight = 0.8f;
    EXPECT_NE(key(plain_other), key(plain));
}

TEST(f0_stages, PinnedSelectedF0AnswersWithoutModelOrCache) {
    fx::FixtureOptions options;
    options.pin_selected_f0 = true;
    StageRig rig(std::move(options));
    auto selected =
        rig.engine.chain().ensure_selected_f0(rig.req, rig.track(), rig.cancel, rig.sink);
    ASSERT_TRUE(selected.has_value()) << selected.error().message;
    EXPECT_EQ(*selected, rig.project.pinned_f0_id());
    // The trace ends with the timing stage: a pinned curve is returned without a lookup, a miss or
    // progress for either F0 stage.
    EXPECT_EQ(rig.take_trace(), test::timing_cold());

    // S is the digest of the pinned curve itself.
    Track t = timed_track(rig);
    auto s = selected_f0_source_key(rig.engine.store(), rig.track(), t.definition, t.fingerprint,
                                    fx::kTwoNotesFrames);
    ASSERT_TRUE(s.has_value());
    EXPECT_EQ(*s, f32_values_key(fx::two_notes_f0()));
}

TEST(f0_stages, PinnedArtifactOfAnotherKindOrTrack) {
    StageRig rig;
    Track t = timed_track(rig);
    const std::vector<float> f0 = fx::two_notes_f0();
    // Each curve has valid values and the right length and is wrong in one respect only, its stage
    // or its track. Both end in the same message, which names the track and stage that were
    // expected.
    const std::vector<std::pair<const char*, std::string>> cases{
        {"predicted F0 of the track", put_f0(rig.engine, rig.track(), "predicted_f0", "k1", f0)},
        {"selected F0 of another track", put_f0(rig.engine, "voice-2", "selected_f0", "k2", f0)},
    };
    for (const auto& [name, id] : cases) {
        SCOPED_TRACE(name);
        VocalTrackDefinition pinned = t.definition;
        pinned.selected_f0_artifact = id;
        // This entry point takes the definition and the timing id from the caller, so an altered
        // definition can be tried without committing it.
        auto selected = rig.engine.chain().ensure_selected_f0_for_definition(
            rig.req, rig.track(), pinned, t.timing_id, rig.cancel, rig.sink);
        ASSERT_FALSE(selected.has_value());
        EXPECT_EQ(selected.error(),
                  (StudioFailure{
                      FailureCode::InvalidProject,
                      fmt::format("F0 artifact `{}` does not belong to voice-1/selected_f0", id),
                      false}));
        // The pin is refused before the first event is sent.
        EXPECT_TRUE(rig.take_trace().empty());
    }
}

TEST(f0_stages, StoredF0MustCoverTheTrackWithValidValues) {
    StageRig rig;
    std::vector<float> short_curve = fx::two_notes_f0();
    // Leaves 280 - 1 = 279 frames.
    short_curve.pop_back();
    std::vector<float> negative = fx::two_notes_f0();
    negative[100] = -1.0F;
    std::vector<float> negative_zero = fx::two_notes_f0();
    // Negative zero compares equal to zero, so a test for values below zero lets it pass, although
    // its sign bit is set.
    negative_zero[0] = -0.0F;
    struct Case {
        const char* name;
        std::vector<float> values;
        std::string message;  // with {} for the id; empty when accepted
    };
    const std::vector<Case> cases{
        {"one frame short", short_curve,
         "F0 artifact `{}` has 279 frames; expected complete track of 280"},
        {"a negative value", negative, "F0 artifact `{}` contains invalid frame data"},
        {"negative zero", negative_zero, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The case name doubles as the cache key, which keeps the rows of the cases apart.
        const std::string id = put_f0(rig.engine, rig.track(), "selected_f0", c.name, c.values);
        auto checked = complete_f0_artifact(rig.engine.store(), rig.track(), id, Stage::SelectedF0,
                                            fx::kTwoNotesFrames);
        if (c.message.empty()) {
            ASSERT_TRUE(checked.has_value()) << checked.error().message;
            // Float comparison treats -0.0 and 0.0 as equal, so this does not show whether the
            // sign was kept.
            EXPECT_EQ(*checked, c.values);
            continue;
        }
        ASSERT_FALSE(checked.has_value());
        // The format text comes from the table at run time, so fmt can't check it while compiling
        // and needs fmt::runtime.
        EXPECT_EQ(checked.error(),
                  (StudioFailure{FailureCode::InvalidProject,
                                 fmt::format(fmt::runtime(c.message), id), false}));
    }
    // An id that no row has. This is MissingArtifact, whereas a row found with bad contents is
    // InvalidProject.
    auto missing = complete_f0_artifact(rig.engine.store(), rig.track(), std::string(64, 'b'),
                                        Stage::SelectedF0, fx::kTwoNotesFrames);
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().code, FailureCode::MissingArtifact);
}

TEST(f0_stages, CachedPredictionOfWrongLengthIsRejectedOnlyWhenUsed) {
    StageRig rig;
    Track t = timed_track(rig);
    std::vector<float> short_curve = fx::two_notes_f0();
    short_curve.pop_back();
    // Filed under the very key the prediction stage will look up, so the short curve is found as
    // if the stage had stored it.
    const std::string id =
        put_f0(rig.engine, rig.track(), "predicted_f0",
               predicted_f0_source_key(t.definition, t.fingerprint), short_curve);

    // A hit returns the id without looking at the length, so the prediction stage succeeds with
    // 279 frames.
    auto predicted = rig.engine.chain().ensure_predicted_f0_for_definition(
        rig.req, rig.track(), t.definition, t.timing_id, rig.cancel, rig.sink);
    ASSERT_TRUE(predicted.has_value()) << predicted.error().message;
    EXPECT_EQ(*predicted, id);
    EXPECT_EQ(rig.take_trace(), test::hit(Stage::PredictedF0));

    // The selection reads the values and needs all 280 frames, so the fault comes to light here.
    auto selected = rig.engine.chain().ensure_selected_f0_for_definition(
        rig.req, rig.track(), t.definition, t.timing_id, rig.cancel, rig.sink);
    ASSERT_FALSE(selected.has_value());
    EXPECT_EQ(selected.error().message,
              fmt::format("F0 artifact `{}` has 279 frames; expected complete track of 280", id));
    // The selection's own lookup had already missed when the curve was refused; the second
    // progress 0, which marks the start of the work, is never sent.
    EXPECT_EQ(rig.take_trace(), test::join({test::hit(Stage::PredictedF0),
                                            {"progress selected_f0 0", "miss selected_f0"}}));
}

TEST(f0_stages, UnrenderablePitchSettingsFailBeforeThePrediction) {
    StageRig rig;
    Track t = timed_track(rig);
    VocalTrackDefinition broken = t.definition;
    // An expression that breaks off after its opening brace, so it can't be read.
    broken.pitch_expression = "{";
    auto selected = rig.engine.chain().ensure_selected_f0_for_definition(
        rig.req, rig.track(), broken, t.timing_id, rig.cancel, rig.sink);
    ASSERT_FALSE(selected.has_value());
    EXPECT_EQ(selected.error().code, FailureCode::Engine);
    EXPECT_FALSE(selected.error().retryable);
    // Nothing was sent, not even the lookup of the prediction: the settings are read first, so no
    // model run is wasted on a definition that can't be rendered.
    EXPECT_TRUE(rig.take_trace().empty());
}

TEST(f0_stages, CancelDuringPitchRunStoresNothing) {
    StageRig rig;
    Track t = timed_track(rig);
    // Wraps the rig's sink: a pitch metric sets the cancel flag, and the event is still passed on,
    // so the trace stays complete.
    const EventSink sink = [&](vs::Event event) -> std::expected<void, SinkError> {
        if (const auto* metric = event.kind.get_if<vs::EventKind::InferenceMetric>();
            metric != nullptr && metric->process == vs::InferenceProcess::Pitch) {
            rig.cancel.cancel();
        }
        return rig.sink(std::move(event));
    };
    auto selected = rig.engine.chain().ensure_selected_f0_for_definition(
        rig.req, rig.track(), t.definition, t.timing_id, rig.cancel, sink);
    ASSERT_FALSE(selected.has_value());
    EXPECT_EQ(selected.error(), StudioFailure::cancelled());
    // Every sung phrase ran: the run is not interrupted, only its result dropped.
    Trace expected = predicted_miss();
    // With the metrics of all sung phrases kept, only the final progress entry is missing.
    expected.pop_back();
    EXPECT_EQ(rig.take_trace(), expected);
    auto stored = rig.engine.store().find_cache(
        rig.track(), "predicted_f0", predicted_f0_source_key(t.definition, t.fingerprint));
    ASSERT_TRUE(stored.has_value());
    // No row may remain, or a later request would find the result of a cancelled run as a hit.
    EXPECT_FALSE(stored->has_value());
}

}  // namespace
}  // namespace quorvantel::studio
