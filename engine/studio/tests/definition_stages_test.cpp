/*
 * Runs the phone plan, engine score, timing and stem stages of the engine's chain and checks what
 * they return, store and announce. A later stage asks for the earlier ones first, so a request's
 * trace shows a hit or a miss for each stage on its way. Most tests make a request through a rig
 * that records the events sent to its sink, compare the trace, and look rows up in the store by
 * track, stage name and cache key. Order matters within a test: a trace or a batch of log events
 * is taken before the next request, so that each comparison covers one request alone.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "stage_rig.hpp"
#include "velmora/store/render_cache.hpp"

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

// Reads a stored payload as text. A failed lookup marks the test failed but does not end it, since
// gtest's ASSERT macros cannot be used in a function that returns a value; the caller then goes on
// with an empty string.
std::string payload_of(const StudioEngine& engine, const std::string& id) {
    auto artifact = engine.store().cache_by_id(id);
    EXPECT_TRUE(artifact.has_value());
    return artifact ? std::string(artifact->payload.begin(), artifact->payload.end()) : "";
}

TEST(definition_stages, TimingColdThenAgain) {
    StageRig rig;
    auto cold = rig.engine.chain().ensure_timing(rig.req, rig.track(), rig.cancel, rig.sink);
    ASSERT_TRUE(cold.has_value()) << cold.error().message;
    // Taking the trace here also clears the way for the second request, whose trace below must
    // hold its own events and none of these.
    EXPECT_EQ(rig.take_trace(), test::timing_cold());

    // The stored rows: plan, score and timing, each naming its parent.
    auto timing = rig.engine.store().cache_by_id(*cold);
    ASSERT_TRUE(timing.has_value());
    EXPECT_EQ(timing->stage, "timing");
    EXPECT_EQ(timing->codec, "utf8");
    EXPECT_EQ(timing->origin, "quorvantel");
    EXPECT_FALSE(timing->pinned);
    auto definition = rig.engine.chain().definition(rig.track());
    ASSERT_TRUE(definition.has_value());
    // The rows are looked up by the keys the definition itself derives, which shows that the chain
    // stored them under those same keys.
    auto plan = rig.engine.store().find_cache(rig.track(), "phone_plan",
                                              definition->phone_plan_cache_key());
    auto score = rig.engine.store().find_cache(rig.track(), "engine_score",
                                               definition->engine_score_cache_key());
    // Two layers: the outer one says the lookup worked, the inner one that a row was found. A
    // lookup that finds nothing still succeeds, so both must be checked before the double
    // dereference below.
    ASSERT_TRUE(plan.has_value() && plan->has_value());
    ASSERT_TRUE(score.has_value() && score->has_value());
    // The plan starts the chain and has no parent, so its list is empty; the score then names the
    // plan, and the timing names the score.
    EXPECT_EQ((*plan)->provenance_ron, parents_ron({}));
    EXPECT_EQ((*score)->provenance_ron, parents_ron({(*plan)->artifact_id}));
    EXPECT_EQ(timing->provenance_ron, parents_ron({(*score)->artifact_id}));

    auto again = rig.engine.chain().ensure_timing(rig.req, rig.track(), rig.cancel, rig.sink);
    ASSERT_TRUE(again.has_value()) << again.error().message;
    EXPECT_EQ(*again, *cold);
    // One request for timing gives three hits, because the plan and the score are asked for again
    // before the timing.
    EXPECT_EQ(rig.take_trace(), hits({Stage::PhonePlan, Stage::EngineScore, Stage::Timing}));
}

TEST(definition_stages, DefinitionWithoutPhonePlanOrEngineScore) {
    StageRig rig;
    auto definition = rig.engine.chain().definition(rig.track());
    ASSERT_TRUE(definition.has_value());
    // A copy with only the plan removed, so everything else its keys may depend on is as in the
    // committed definition.
    VocalTrackDefinition planless = *definition;
    planless.phone_plan.reset();

    // Not cached: the miss is announced before the refusal.
    auto refused = rig.engine.chain().ensure_phone_plan_for_definition(rig.req, rig.track(),
                                                                       planless, rig.sink);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), (StudioFailure{FailureCode::InvalidProject,
                                              "v2 definition has no phone plan", false}));
    // The trace ends at the miss, with no "progress phone_plan 1", because the stage never
    // finished.
    EXPECT_EQ(rig.take_trace(), (Trace{"progress phone_plan 0", "miss phone_plan"}));

    // Cached under its key: the cached artifact answers.
    const std::string stored = test::put_text(rig.engine.store(), rig.track(), "phone_plan",
                                              planless.phone_plan_cache_key(), "json", "{}");
    auto cached = rig.engine.chain().ensure_phone_plan_for_definition(rig.req, rig.track(),
                                                                      planless, rig.sink);
    ASSERT_TRUE(cached.has_value()) << cached.error().message;
    EXPECT_EQ(*cached, stored);
    EXPECT_EQ(rig.take_trace(), test::hit(Stage::PhonePlan));

    VocalTrackDefinition scoreless = *definition;
    // The plan is left in this copy and only the score is missing, so the refusal must come from
    // the score stage, after the plan has answered.
    scoreless.engine_score.reset();
    auto no_score = rig.engine.chain().ensure_engine_score_for_definition(rig.req, rig.track(),
                                                                          scoreless, rig.sink);
    ASSERT_FALSE(no_score.has_value());
    EXPECT_EQ(no_score.error().message, "v2 definition has no engine score");
    EXPECT_EQ(no_score.error().code, FailureCode::InvalidProject);
    // The plan's key does not change with the plan itself: the one stored
    // above answers.
    EXPECT_EQ(rig.take_trace(), test::join({test::hit(Stage::PhonePlan),
                                            {"progress engine_score 0", "miss engine_score"}}));

    VocalTrackDefinition invalid = *definition;
    // The score is present but has no rows, which validation refuses. The expected message is
    // taken from validate() itself, so the test follows its wording and checks only that the stage
    // passes it on unchanged.
    invalid.engine_score->rows.clear();
    auto rejected = rig.engine.chain().ensure_engine_score_for_definition(rig.req, rig.track(),
                                                                          invalid, rig.sink);
    ASSERT_FALSE(rejected.has_value());
    EXPECT_EQ(rejected.error().message, invalid.engine_score->validate().error().display());
    EXPECT_EQ(rejected.error().code, FailureCode::InvalidProject);
}

// The stored JSON of a phone with neither source notes nor velocity, a
// weight that is not finite and two extension keys; and of a row with
// neither note nor gap nor MIDI note. Key orders are the stored format.
TEST(definition_stages, PayloadGoldens) {
    namespace lang = velmora::language;
    // No rig here: the definition is built by hand and passed in directly, so the stored text
    // depends on the fields set below and on the defaults of the rest.
    StudioEngine engine(test::memory_store());
    test::RecordingSink recorder;
    const EventSink sink = recorder.sink();
    const vs::Request req = test::request();

    lang::PhonePlan plan;
    plan.protocol = "velmora.language/v2";
    plan.track_schema = "velmora.track/v2";
    plan.track_id = "t";
    lang::PlannedPhone phone;
    phone.id = "p1";
    phone.owner_id = "n1";
    phone.owner_kind = lang::PhoneOwnerKind::Note;
    phone.phone = "a";
    phone.role = lang::PhoneRole::Anchor;
    // JSON has no way to write NaN; the expected text below has `"weight":null` in its place.
    phone.weight = std::numeric_limits<double>::quiet_NaN();
    phone.start_100ns = 0;
    phone.end_100ns = 10;
    // Given with zeta first, while the expected text has alpha first, both after the phone's own
    // keys. The order they are added in must not reach the stored bytes.
    phone.extra = {{"zeta", velmora::json::Value(std::int64_t{1})},
                   {"alpha", velmora::json::Value(true)}};
    plan.phones.push_back(phone);
    plan.provenance.protocol = "velmora.language/v2";

    lang::EngineScore score;
    score.kind = "vudazide_sinsy_v1";
    score.protocol = "velmora.language/v2";
    score.track_id = "t";
    lang::EngineRow row;
    row.row_id = "r1";
    row.source_phone_id = "p1";
    row.end_100ns = 10;
    row.phoneme = "a";
    // Contexts are borrowed from the two-note fixture so that the row is complete; their values
    // are not compared below, only the order of their groups.
    row.contexts = testing::two_notes_engine_score("t").rows.front().contexts;
    score.rows.push_back(row);

    VocalTrackDefinition definition;
    definition.phone_plan = plan;
    definition.engine_score = score;
    // One request is enough for both payloads, since the score stage stores the plan on its way.
    auto score_id = engine.chain().ensure_engine_score_for_definition(req, "t", definition, sink);
    ASSERT_TRUE(score_id.has_value()) << score_id.error().message;
    auto plan_row = engine.store().find_cache("t", "phone_plan", definition.phone_plan_cache_key());
    ASSERT_TRUE(plan_row.has_value() && plan_row->has_value());

    // Fields the test never set show up with their defaults, such as `"sourceCount":1`, so a
    // changed default breaks this comparison as well as a changed key order.
    EXPECT_EQ(payload_of(engine, (*plan_row)->artifact_id),
              "{\"protocol\":\"velmora.language/v2\",\"trackSchema\":\"velmora.track/v2\","
              "\"trackId\":\"t\",\"phones\":[{\"id\":\"p1\",\"ownerId\":\"n1\","
              "\"ownerKind\":\"note\",\"phone\":\"a\",\"role\":\"anchor\",\"weight\":null,"
              "\"ghost\":false,\"vacuum\":false,\"start100ns\":0,\"end100ns\":10,"
              "\"sourceIndex\":0,\"sourceCount\":1,\"tone\":0,\"vowelSign\":0,"
              "\"metadata\":null,\"note\":null,\"alpha\":true,\"zeta\":1}],"
              "\"diagnostics\":[],\"provenance\":{\"protocol\":\"velmora.language/v2\","
              "\"moduleId\":\"\",\"moduleVersion\":\"\",\"bundleHash\":\"\","
              "\"selectedLanguage\":\"\",\"route\":[]}}");

    const std::string stored_score = payload_of(engine, *score_id);
    // The score is split at its contexts: the part before them is compared byte for byte, the rest
    // only by its opening and the order of its keys.
    const std::string contexts = stored_score.substr(stored_score.find(",\"contexts\":"));
    EXPECT_EQ(stored_score.substr(0, stored_score.size() - contexts.size()),
              "{\"kind\":\"vudazide_sinsy_v1\",\"protocol\":\"velmora.language/v2\","
              "\"trackId\":\"t\",\"rows\":[{\"rowId\":\"r1\",\"sourcePhoneId\":\"p1\","
              "\"segmentIndex\":0,\"start100ns\":0,\"end100ns\":10,\"phoneme\":\"a\","
              "\"scoreStartTick\":0,\"scoreEndTick\":0,\"midi\":null");
    EXPECT_TRUE(contexts.starts_with(",\"contexts\":{\"p\":[")) << contexts;
    std::size_t at = 0;
    for (const char* group :
         {"\"a\":", "\"b\":", "\"c\":", "\"d\":", "\"e\":", "\"f\":", "\"g\":", "\"h\":", "\"i\":",
          "\"j\":", "\"diagnostics\":[]", "\"provenance\":{"}) {
        // Each search starts where the last group was found, so a group that stands only before
        // its predecessor is not found and the test stops, naming it.
        const std::size_t next = contexts.find(group, at);
        ASSERT_NE(next, std::string::npos) << group;
        at = next;
    }
}

TEST(definition_stages, CancelDuringTimingRunStoresNothing) {
    StageRig rig;
    // The reader thread's cancel, as it would land while t.bin runs.
    test::RecordingSink cancelling;
    const EventSink sink = [&](vs::Event event) -> std::expected<void, SinkError> {
        // The metric serves as the cue that a model has run. The token is cancelled inside the
        // sink, while the request is still under way, and the event is then passed on so that the
        // rig's trace records it as usual.
        if (event.kind.holds<vs::EventKind::InferenceMetric>()) {
            rig.cancel.cancel();
        }
        return rig.sink(std::move(event));
    };
    auto cancelled = rig.engine.chain().ensure_timing(rig.req, rig.track(), rig.cancel, sink);
    ASSERT_FALSE(cancelled.has_value());
    EXPECT_EQ(cancelled.error(), StudioFailure::cancelled());
    Trace expected = test::timing_cold();
    expected.pop_back();  // no "progress timing 1"
    EXPECT_EQ(rig.take_trace(), expected);

    auto definition = rig.engine.chain().definition(rig.track());
    ASSERT_TRUE(definition.has_value());
    // The timing key covers the singer's fingerprint as well as the definition, so the fingerprint
    // is worked out here to look under the very key the stage would have used.
    auto fingerprint = singer_fingerprint(rig.engine.store(), *definition);
    ASSERT_TRUE(fingerprint.has_value());
    auto stored = rig.engine.store().find_cache(rig.track(), "timing",
                                                timing_source_key(*definition, *fingerprint));
    ASSERT_TRUE(stored.has_value());
    // The lookup worked and found no row: the cancelled request left no timing behind, even though
    // its model had run.
    EXPECT_FALSE(stored->has_value());

    // The next request computes the stage again; plan and score were
    // stored, and the run memo still holds the phrase's model run, so no
    // model runs and no metric is sent.
    progress::CancellationToken fresh;
    // The rig's own token was cancelled above, so this request needs a new one to get through.
    auto next = rig.engine.chain().ensure_timing(rig.req, rig.track(), fresh, rig.sink);
    ASSERT_TRUE(next.has_value()) << next.error().message;
    Trace recomputed = test::join({hits({Stage::PhonePlan, Stage::EngineScore}),
                                   test::model_miss_opening(Stage::Timing, "timing")});
    recomputed.push_back("progress timing 1");
    EXPECT_EQ(rig.take_trace(), recomputed);
}

TEST(definition_stages, CachedTimedScoreReadsOnlyUtf8Text) {
    StageRig rig;
    auto definition = rig.engine.chain().definition(rig.track());
    ASSERT_TRUE(definition.has_value());
    // The score worked out from the definition, which the cached timing is read against; both
    // cases and the missing id below share it.
    auto label_score = score_for_definition(*definition);
    ASSERT_TRUE(label_score.has_value());

    struct Case {
        const char* name;
        std::string codec;
        std::string payload;
        std::string message;
    };
    // The first case has good label text under the wrong codec, so the codec alone causes the
    // refusal. The second has the right codec but holds the byte 0xff, which never occurs in
    // UTF-8.
    const std::vector<Case> cases{
        {"json codec", "json", fx::two_notes_lab(), "timing artifact is not UTF-8"},
        {"bytes that are not UTF-8", "utf8", "0 10 \xff\n",
         "timing artifact contains invalid UTF-8"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The case's name doubles as the cache key, which keeps the two rows apart; the read goes
        // by artifact id and does not need a real key.
        const std::string id =
            test::put_text(rig.engine.store(), rig.track(), "timing", c.name, c.codec, c.payload);
        auto read = cached_timed_score(rig.engine.store(), id, *label_score);
        ASSERT_FALSE(read.has_value());
        EXPECT_EQ(read.error(), (StudioFailure{FailureCode::InvalidProject, c.message, false}));
    }
    // Nothing is stored under this id. The code differs from the one for an unreadable row, so a
    // caller can tell absent from damaged.
    auto missing = cached_timed_score(rig.engine.store(), std::string(64, 'a'), *label_score);
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().code, FailureCode::MissingArtifact);
}

// Label text cannot carry a sharp in its E note, so the cached timing of a
// C#4 note is read back with the notes of the track's own score.
TEST(definition_stages, SharpNoteTimingIsReadBack) {
    VocalTrackDefinition sharp = fx::two_notes_definition("voice-1", fx::basic_voice());
    for (auto& row : sharp.engine_score->rows) {
        // Name and number change together so that the row agrees with itself: C4 is MIDI 60, so
        // C#4 is 61.
        if (row.contexts.e[0] == "A4") {
            row.contexts.e[0] = "C#4";
            row.midi = 61;
        }
    }
    fx::FixtureOptions options;
    options.pin_selected_f0 = false;
    options.tracks.push_back({"voice-1", sharp});
    StageRig rig(std::move(options));

    auto timing = rig.engine.chain().ensure_timing(rig.req, rig.track(), rig.cancel, rig.sink);
    ASSERT_TRUE(timing.has_value()) << timing.error().message;
    // Forgotten as by an engine started anew, so that the stem reads it back.
    rig.engine.chain().take_committed();
    // Drops what was logged up to now, so that the events taken after the stem come from the stem
    // request alone.
    test::take_events("structured timing cache rehydrated");
    auto stem = rig.engine.chain().ensure_stem(rig.req, rig.track(), rig.cancel, rig.sink);
    ASSERT_TRUE(stem.has_value()) << stem.error().message;
    const auto rehydrated = test::take_events("structured timing cache rehydrated");
    ASSERT_FALSE(rehydrated.empty());
    // The event must name the timing made above, which shows that the stem read that row back and
    // did not compute another.
    EXPECT_EQ(*rehydrated.front().find("fields")->find("artifact_id")->as_string(), *timing);
    EXPECT_EQ(*rehydrated.front().find("level")->as_string(), "DEBUG");
}

// The timed score a committed definition was rendered or read with is kept
// with it by the timing artifact's id: later requests over the same
// definition use it without reading the labels back, and a timing row
// replaced under the same key (another id) is read afresh.
TEST(definition_stages, TimedScoreIsKeptByTimingArtifact) {
    StageRig rig;
    auto cold = rig.engine.chain().ensure_stem(rig.req, rig.track(), rig.cancel, rig.sink);
    ASSERT_TRUE(cold.has_value()) << cold.error().message;
    test::take_events("structured timing cache rehydrated");

    auto again = rig.engine.chain().ensure_stem(rig.req, rig.track(), rig.cancel, rig.sink);
    ASSERT_TRUE(again.has_value()) << again.error().message;
    EXPECT_EQ(*again, *cold);
    // Unlike the sharp note test, nothing is forgotten between the two requests, so the timed
    // score is still at hand and no read is logged.
    EXPECT_TRUE(test::take_events("structured timing cache rehydrated").empty());

    // Asked for only to learn the id of the timing row already stored, whose key and text are
    // needed for the replacement.
    auto timing_id = rig.engine.chain().ensure_timing(rig.req, rig.track(), rig.cancel, rig.sink);
    ASSERT_TRUE(timing_id.has_value()) << timing_id.error().message;
    auto timing = rig.engine.store().cache_by_id(*timing_id);
    ASSERT_TRUE(timing.has_value());
    const std::string text(timing->payload.begin(), timing->payload.end());
    // The extra newline changes the payload but no label, so the row gets another id under the
    // same key while the timing it describes stays the same.
    const std::string replaced = test::put_text(rig.engine.store(), rig.track(), "timing",
                                                timing->cache_key, "utf8", text + "\n");
    ASSERT_NE(replaced, *timing_id);

    auto reread = rig.engine.chain().ensure_stem(rig.req, rig.track(), rig.cancel, rig.sink);
    ASSERT_TRUE(reread.has_value()) << reread.error().message;
    // The labels are unchanged, so reading them afresh must lead to the same stem.
    EXPECT_EQ(*reread, *cold);
    const auto rehydrated = test::take_events("structured timing cache rehydrated");
    // Exactly one read, and of the new row: the score kept under the old id was not used for it.
    ASSERT_EQ(rehydrated.size(), 1u);
    EXPECT_EQ(*rehydrated.front().find("fields")->find("artifact_id")->as_string(), replaced);
}

}  // namespace
}  // namespace quorvantel::studio
