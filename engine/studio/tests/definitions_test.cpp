/*
 * Follows a stored track definition from its RON text to the values the engine runs with: the text
 * is parsed, its phone plan repaired and its fields checked, and the result is turned into a
 * score, load options and a post-pitch configuration. Tests of the stored form fill an in-memory
 * store and read back through the engine's chain; the others call the conversion functions
 * directly on altered copies of one two-note song. The log checks share one captured log, so a
 * test clears it before the call whose events it counts.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "quorvantel/studio/definitions.hpp"
#include "quorvantel/studio/engine.hpp"
#include "quorvantel/studio/testing/fixture_project.hpp"
#include "studio_support.hpp"

namespace quorvantel::studio {
namespace {

namespace fx = testing;
using onnx::ComputeProvider;
using velmora::studio::FailureCode;
using velmora::track::VocalTrackDefinition;

// The common starting point: it carries a phone plan, engine rows, labels and an authored track,
// and each test then changes only what it is about.
VocalTrackDefinition song(std::string_view track = "voice-1") {
    return fx::two_notes_definition(track, fx::basic_voice());
}

// The text is stored as it is, unparsed, so even broken RON gets in and its failure shows only on
// reading. The row has to be written before the store is moved into the engine; later writes go
// through engine.store().
StudioEngine engine_with(std::string_view track, std::string_view ron) {
    auto store = test::memory_store();
    EXPECT_TRUE(store.put_track_definition(track, 1, ron).has_value());
    return StudioEngine(std::move(store));
}

// A failed conversion is recorded but does not stop the caller, which then goes on with an empty
// text.
std::string stored(const VocalTrackDefinition& definition) {
    auto ron = definition.to_ron_pretty();
    EXPECT_TRUE(ron.has_value());
    return ron.value_or("");
}

TEST(studio_definitions, CommittedDefinitionFailures) {
    VocalTrackDefinition seeded = song();
    // One more than the largest seed allowed, 16777215, so this tests the exact edge of the range.
    seeded.pitch_seed = 16777216;
    struct Case {
        const char* name;
        // Empty marks the case without a row for the track asked for: a good song is then stored
        // under another name.
        std::string ron;
        FailureCode code;
        // Only the start is compared, because the rest of a parser message is not something these
        // tests fix.
        std::string message_start;
    };
    const std::vector<Case> cases{
        {"unknown track", "", FailureCode::MissingArtifact, "artifact not found: track `voice-9`"},
        {"broken RON", "(schema: \"velmora.track/v2\", threads: -1)", FailureCode::InvalidProject,
         "track RON: 1:"},
        {"seed beyond 24 bits", stored(seeded), FailureCode::InvalidProject,
         "invalid project data: pitch seed 16777216 exceeds 16777215"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The read below asks for voice-9 each time. With an empty text the store holds only
        // voice-1, so the lookup itself fails; otherwise the bad text sits under voice-9 and the
        // failure comes from parsing or checking it.
        const std::string track = c.ron.empty() ? "voice-1" : "voice-9";
        StudioEngine engine = engine_with(track, c.ron.empty() ? stored(song()) : c.ron);
        auto read = engine.chain().definition("voice-9");
        // The lines below read error(), which needs a failed result, so this check has to be
        // fatal. It ends the whole test, later cases included.
        ASSERT_FALSE(read.has_value());
        EXPECT_EQ(read.error().code, c.code);
        EXPECT_TRUE(read.error().message.starts_with(c.message_start)) << read.error().message;
        // Not retryable, since the same row would fail in the same way again.
        EXPECT_FALSE(read.error().retryable);
    }
}

TEST(studio_definitions, CommittedDefinitionIsRepairedResolvedAndValidated) {
    VocalTrackDefinition legacy = song();
    legacy.phone_plan->phones[1].source_index = 3;  // an old plan: index beyond its count
    StudioEngine engine = engine_with("voice-1", stored(legacy));
    // Drops what earlier tests logged, so that the single event expected below can only come from
    // this read.
    test::captured_log().clear();

    auto read = engine.chain().definition("voice-1");
    ASSERT_TRUE(read.has_value()) << read.error().message;
    EXPECT_EQ(read->model_path, fx::basic_voice().string());
    // The repair raises the count to fit the index: index 3, counted from 0, needs 3 + 1 = 4
    // sources.
    EXPECT_EQ(read->phone_plan->phones[1].source_count, 4u);
    const auto logged = test::take_events("persisted phone plan normalized");
    ASSERT_EQ(logged.size(), 1u);
    const auto& fields = *logged[0].find("fields");
    EXPECT_EQ(*logged[0].find("level")->as_string(), "DEBUG");
    EXPECT_EQ(*logged[0].find("target")->as_string(), "quorvantel::studio");
    EXPECT_EQ(*fields.find("source")->as_string(), "track definition");
    // The size of the whole plan, not of the repaired part: six phones were planned and one of
    // them had a bad count.
    EXPECT_EQ(*fields.find("planned_phones")->get_if<std::uint64_t>(), 6u);
    EXPECT_EQ(*fields.find("invalid_source_counts")->get_if<std::uint64_t>(), 1u);
    // Only a lower bound is held here; how many further phones a repair may touch is left open.
    EXPECT_GE(*fields.find("repaired_phones")->get_if<std::uint64_t>(), 1u);
}

// The engine keeps what it made of a row's text: a read of the same text
// logs the repair again, and a changed or removed row is read afresh.
TEST(studio_definitions, RereadFollowsTheRow) {
    VocalTrackDefinition legacy = song();
    legacy.phone_plan->phones[1].source_index = 3;
    StudioEngine engine = engine_with("voice-1", stored(legacy));
    // This first read makes the engine keep its result. Its repair event is thrown away by the
    // clear below, so the one event counted afterwards belongs to the second read.
    ASSERT_TRUE(engine.chain().definition("voice-1").has_value());
    test::captured_log().clear();
    auto again = engine.chain().definition("voice-1");
    ASSERT_TRUE(again.has_value()) << again.error().message;
    EXPECT_EQ(again->phone_plan->phones[1].source_count, 4u);
    const auto logged = test::take_events("persisted phone plan normalized");
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(*logged[0].find("fields")->find("invalid_source_counts")->get_if<std::uint64_t>(),
              1u);

    // Copied from the unrepaired definition, so the new row still has the bad index and differs
    // from the old one only in gain and seed.
    VocalTrackDefinition louder = legacy;
    louder.gain = 0.5F;
    louder.pitch_seed = 7;
    // The row is replaced through the store, without telling the chain. Were the kept result
    // looked up by track name alone, the read below would still return the old gain and seed.
    ASSERT_TRUE(engine.store().put_track_definition("voice-1", 2, stored(louder)).has_value());
    auto changed = engine.chain().definition("voice-1");
    ASSERT_TRUE(changed.has_value()) << changed.error().message;
    // An exact comparison is fine here, as 0.5 has an exact binary form and survives the trip
    // through text.
    EXPECT_EQ(changed->gain, 0.5F);
    EXPECT_EQ(changed->pitch_seed, 7u);

    // A broken row after good ones has to fail; falling back on the last good definition would
    // hide the damage.
    ASSERT_TRUE(engine.store().put_track_definition("voice-1", 3, "(threads: -1)").has_value());
    auto broken = engine.chain().definition("voice-1");
    ASSERT_FALSE(broken.has_value());
    EXPECT_TRUE(broken.error().message.starts_with("track RON: ")) << broken.error().message;
}

// The event depends on there being a plan, not on there being something to repair: an intact plan
// logs zeros, a missing plan logs nothing. The source field repeats the caller's own label.
TEST(studio_definitions, PlanNeedingNoRepairStillLogsZeroCounts) {
    VocalTrackDefinition definition = song();
    test::captured_log().clear();
    repair_legacy_phone_plan(definition, "model definition");
    // Taking events also removes them from the log. The last check of this test relies on that, as
    // it expects an empty list without a clear in between.
    const auto logged = test::take_events("persisted phone plan normalized");
    ASSERT_EQ(logged.size(), 1u);
    const auto& fields = *logged[0].find("fields");
    EXPECT_EQ(*fields.find("source")->as_string(), "model definition");
    EXPECT_EQ(*fields.find("invalid_source_counts")->get_if<std::uint64_t>(), 0u);
    EXPECT_EQ(*fields.find("repaired_phones")->get_if<std::uint64_t>(), 0u);

    definition.phone_plan.reset();
    repair_legacy_phone_plan(definition, "model definition");
    EXPECT_TRUE(test::take_events("persisted phone plan normalized").empty());
}

// What the definition holds decides the source of the score: engine rows with an authored track
// give a structured score, engine rows alone a plain one, and without engine rows the labels are
// parsed. The labels-only copy still has its authored track, which shows that this track alone
// does not lead to a structured score.
TEST(studio_definitions, ScoreBranches) {
    const VocalTrackDefinition full = song();
    VocalTrackDefinition labels_only = full;
    labels_only.engine_score.reset();
    VocalTrackDefinition without_track = full;
    without_track.authored_track.reset();

    auto from_labels = score_for_definition(labels_only);
    ASSERT_TRUE(from_labels.has_value()) << from_labels.error().message;
    EXPECT_EQ(*from_labels, *score::Score::parse_lab_from(full.labels, "input"));

    auto plain = score_for_definition(without_track);
    ASSERT_TRUE(plain.has_value()) << plain.error().message;
    EXPECT_EQ(*plain, *score::Score::from_engine_score(*full.engine_score));
    EXPECT_FALSE(plain->structured.has_value());

    auto structured = score_for_definition(full);
    ASSERT_TRUE(structured.has_value()) << structured.error().message;
    ASSERT_TRUE(structured->structured.has_value());
    EXPECT_EQ(structured->structured->authored_track, *full.authored_track);

    // Blank text counts as no labels at all. The third text consists of non-ASCII bytes, so a test
    // for ASCII white space alone would let it through to the parser.
    for (const char* blank : {"", " \r\n\t", "\xE3\x80\x80"}) {
        VocalTrackDefinition empty = labels_only;
        empty.labels = blank;
        auto failed = score_for_definition(empty);
        ASSERT_FALSE(failed.has_value());
        EXPECT_EQ(failed.error(),
                  (StudioFailure{FailureCode::InvalidProject,
                                 "track definition contains neither engine rows nor legacy labels",
                                 false}));
    }

    VocalTrackDefinition unreadable = labels_only;
    // Text that is not blank passes the check for missing labels and fails in the parser, which is
    // reported as Engine instead of InvalidProject.
    unreadable.labels = "0 10 nonsense";
    auto engine_error = score_for_definition(unreadable);
    ASSERT_FALSE(engine_error.has_value());
    EXPECT_EQ(engine_error.error().code, FailureCode::Engine);
}

TEST(studio_definitions, LoadOptions) {
    VocalTrackDefinition d = song();
    // Values out of range that are adjusted and not refused: 0 threads become 1 below, and a tone
    // weight of 1.5 is cut to 1.0.
    d.threads = 0;
    d.vietnamese_tone_weight = 1.5f;
    d.vietnamese_tone_shape.attack_ms = 10.0f;
    d.pitch_expression = "[]";
    d.plugin_layers = {{"vi.tone", false}};

    auto plain_options = load_options(d);
    ASSERT_TRUE(plain_options.has_value());
    EXPECT_EQ(plain_options->threads, 1u);
    EXPECT_TRUE(plain_options->load_timing_model);
    EXPECT_FALSE(plain_options->ort_lib.has_value());
    EXPECT_FALSE(plain_options->openvino_cache_dir.has_value());
    EXPECT_FALSE(plain_options->pitch_seed.has_value());
    auto plain = post_pitch_config(d);
    ASSERT_TRUE(plain.has_value());
    EXPECT_FALSE(plain->influence_enabled);
    EXPECT_EQ(plain->tone_weight, 1.0f);
    EXPECT_EQ(plain->tone_shape, d.vietnamese_tone_shape);
    EXPECT_EQ(plain->pitch_expression, d.pitch_expression);
    EXPECT_EQ(plain->plugin_layers, d.plugin_layers);
    EXPECT_EQ(plain->plugin_parameters, d.plugin_parameters);

    // With a policy the tone settings no longer reach the configuration: the weight is absent and
    // the shape is the default, although the definition still holds 1.5 and an attack of 10 ms.
    // The amount is limited like the weight, from 1.5 to 1.0.
    d.pitch_influence_policy = velmora::language::PitchInfluencePolicy{};
    d.pitch_influence_enabled = true;
    d.pitch_influence_amount = 1.5f;
    auto with_policy = post_pitch_config(d);
    ASSERT_TRUE(with_policy.has_value());
    EXPECT_TRUE(with_policy->influence_enabled);
    EXPECT_EQ(with_policy->influence_amount, 1.0f);
    EXPECT_EQ(with_policy->influence_policy, d.pitch_influence_policy);
    EXPECT_FALSE(with_policy->tone_weight.has_value());
    EXPECT_EQ(with_policy->tone_shape, velmora::track::VietnameseToneShape::defaults());

    // Switching the influence off changes the flag only; the policy is still handed on.
    d.pitch_influence_enabled = false;
    auto disabled = post_pitch_config(d);
    ASSERT_TRUE(disabled.has_value());
    EXPECT_FALSE(disabled->influence_enabled);
    EXPECT_EQ(disabled->influence_policy, d.pitch_influence_policy);

    // The providers are checked first.
    d.provider = "CPU";
    EXPECT_EQ(post_pitch_config(d).error().message, "unknown provider `CPU`");

    // A count the runtime would never finish starting is refused.
    d.provider = "cpu";
    // The largest count accepted, and it is passed on unchanged. Above it the definition is
    // refused and not cut down to 256, unlike 0, which is raised to 1.
    d.threads = 256;
    ASSERT_TRUE(load_options(d).has_value());
    EXPECT_EQ(load_options(d)->threads, 256u);
    d.threads = 100000;
    EXPECT_EQ(load_options(d).error(),
              (StudioFailure{FailureCode::InvalidProject,
                             "track definition asks for 100000 threads; at most 256 are supported",
                             false}));
}

TEST(studio_definitions, Providers) {
    const std::vector<std::pair<std::string, ComputeProvider>> known{
        {"cpu", ComputeProvider::Cpu},
        {"cuda", ComputeProvider::Cuda},
        {"openvino_cpu", ComputeProvider::OpenVinoCpu},
        {"openvino_gpu", ComputeProvider::OpenVinoGpu},
        {"openvino_npu", ComputeProvider::OpenVinoNpu},
        {"openvino_auto", ComputeProvider::OpenVinoAuto},
    };
    for (const auto& [text, provider] : known) {
        EXPECT_EQ(parse_provider(text), provider) << text;
    }
    // Names must match exactly: a hyphen for the underscore, capitals or a trailing space are
    // enough to fail. The message quotes the text unaltered, so a stray space can be seen between
    // the backticks.
    for (const char* text : {"openvino-cpu", "CPU", "cpu ", ""}) {
        EXPECT_EQ(parse_provider(text).error(),
                  (StudioFailure{FailureCode::InvalidProject,
                                 std::string("unknown provider `") + text + "`", false}));
    }

    VocalTrackDefinition d = song();
    // Only the pitch model gets a provider of its own; the other models fall back on the
    // definition's default, cpu.
    d.pitch_provider = "cuda";
    auto options = load_options(d);
    ASSERT_TRUE(options.has_value());
    EXPECT_EQ(options->provider, ComputeProvider::Cpu);
    EXPECT_EQ(options->provider_for("timing"), ComputeProvider::Cpu);
    EXPECT_EQ(options->provider_for("pitch"), ComputeProvider::Cuda);
    EXPECT_EQ(options->provider_for("melspec"), ComputeProvider::Cpu);
    EXPECT_EQ(options->provider_for("vocoder"), ComputeProvider::Cpu);

    // The default first, then each model's provider in order.
    d.provider = "CPU";
    EXPECT_EQ(load_options(d).error().message, "unknown provider `CPU`");
    d.provider = "cpu";
    d.melspec_provider = "Cuda";
    // Both names are unknown, but the error mentions only the mel one, so checking stops at the
    // first failure.
    d.vocoder_provider = "npu";
    EXPECT_EQ(load_options(d).error().message, "unknown provider `Cuda`");
}

}  // namespace
}  // namespace quorvantel::studio
