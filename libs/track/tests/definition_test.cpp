/*
 * Checks the vocal track definition: its defaults, its validation, its RON text in a pretty and a
 * compact layout, and the cache keys of the two language stages. Two sample definitions feed most
 * of this: a small one and a full one built on the shared language fixtures, both written out and
 * compared with golden files byte by byte. Most other tests are tables in which a case changes a
 * starting definition, or supplies a text, and names the outcome. Error texts and their positions
 * are compared in full, so rewording a message or changing the layout means changing the tables or
 * golden files too.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "language_fixtures.hpp"
#include "velmora/base/hash.hpp"
#include "velmora/language/json_form.hpp"
#include "velmora/track/definition.hpp"

namespace velmora::track {
namespace {

using language::AuthoredTrack;
using language::EngineScore;
using language::PhonePlan;
using language::PitchInfluencePolicy;

// NaN is not equal to itself, so a definition holding it cannot be checked with ==. Tests that may
// meet one compare the written text instead.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Binary mode keeps the CR LF line ends of the golden files as they are on disk, which a text-mode
// read may change on some platforms. A file that can't be opened is reported and then read as
// empty.
std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in.good()) << path;
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The data directory is a macro holding a string literal, so the slash joins it at compile time.
std::string golden(std::string_view name) {
    return read_file(std::string(VELMORA_TEST_DATA_DIR "/") + std::string(name));
}

std::string pretty(const VocalTrackDefinition& d) {
    ron::Result<std::string> text = d.to_ron_pretty();
    EXPECT_TRUE(text.has_value()) << text.error().to_string();
    return text.value_or("");
}

std::string compact(const VocalTrackDefinition& d) {
    ron::Result<std::string> text = d.to_ron_string();
    EXPECT_TRUE(text.has_value()) << text.error().to_string();
    return text.value_or("");
}

// A text that does not read is reported together with its error, and the default definition stands
// in so that the test can go on. A case that expects the defaults therefore relies on the check in
// here, not on its own comparison.
VocalTrackDefinition read(std::string_view text) {
    ron::Result<VocalTrackDefinition> d = VocalTrackDefinition::from_ron_str(text);
    EXPECT_TRUE(d.has_value()) << text << "\n" << d.error().to_string();
    return d.value_or(VocalTrackDefinition{});
}

// If the text reads after all, the check fails and an empty string comes back, which does not
// match an expected message either.
std::string read_error(std::string_view text) {
    ron::Result<VocalTrackDefinition> d = VocalTrackDefinition::from_ron_str(text);
    EXPECT_FALSE(d.has_value()) << text;
    return d ? std::string() : d.error().to_string();
}

// The made-up definition of the format's own description.
VocalTrackDefinition example_definition() {
    VocalTrackDefinition d;
    d.model_path = "MODELS/example-voice";
    // A fixed count is needed because the default depends on the machine, and this definition is
    // compared with golden text.
    d.threads = 8;
    d.model_id = "example-voice";
    d.pitch_seed = 7;
    d.pitch_influence_enabled = true;
    d.pitch_influence_amount = 0.35f;
    d.vietnamese_tone_weight = 0.8f;
    d.language_fallbacks = {"en"};
    d.plugin_parameters["demo.filter"]["mode"] = "soft";
    // A list holding an object with a null and a list covers nested values of several JSON kinds.
    // The object's keys are given as y, x, while the writers put keys in sorted order.
    d.plugin_parameters["demo.filter"]["curve"] = json::Array{
        json::Object{{"y", nullptr}, {"x", json::Array{0.0, 1.0}}},
    };
    d.plugin_layers = {{"demo.filter", true}};
    d.pan = -0.25f;
    return d;
}

// Passes validation as it stands, so a test can spoil one field, such as the label, and know which
// field caused the failure.
PitchInfluencePolicy valid_policy() {
    PitchInfluencePolicy p;
    p.id = "vi.north";
    p.version = "1.0.0";
    p.label = "Northern tones";
    p.recommended_amount = 0.5f;
    p.compression = 0.75f;
    p.envelope = {80.0f, 120.0f, 80.0f, {0.0f, 0.0f, 0.58f, 1.0f}};
    // The points run from 0.0 to 1.0 in rising order, with one negative value between two that are
    // not.
    p.contours = {{1, {{0.0f, 0.0f}, {0.5f, -0.25f}, {1.0f, 0.5f}}}};
    return p;
}

// The shared language fixture in a definition as the editor saves it.
VocalTrackDefinition fixture_definition() {
    VocalTrackDefinition d;
    d.model_path = "C:\\Voices\\mai-lan";
    d.threads = 4;
    d.authored_track = testing::small_track();
    d.phone_plan = testing::language_fixture<PhonePlan>("plan.json");
    d.engine_score = testing::language_fixture<EngineScore>("score.json");
    // One offset is positive and one negative, so the golden text and the read back cover both
    // signs.
    d.timing_edits = {{"p1", 12000}, {"p2", -5000}};
    d.model_id = "mai-lan";
    d.model_version = "2.1.0";
    d.pitch_provider = "cuda";
    d.pitch_influence_policy = valid_policy();
    d.vietnamese_tone_weight = 0.5f;
    // The expression is JSON kept as a plain string, so its quotes have to be escaped inside the
    // RON text and restored on reading.
    d.pitch_expression = R"({"n1":{"points":[[0.0,-20.0]]}})";
    d.language_module_id = "velmora.vi";
    d.language_module_version = "1.2.0";
    // 64 characters is the length of a BLAKE3 hash of the usual 32 bytes written in hex.
    d.language_module_hash = std::string(64, 'a');
    d.plugin_parameters["velmora.vi"]["dialect"] = "north";
    d.plugin_parameters["velmora.vi"]["tone_strength"] = 0.75;
    // A layer that is switched off is still listed and has to survive the round trip.
    d.plugin_layers = {{"fx.breath", false}};
    d.plugin_layers_explicit = true;
    return d;
}

// ---- the record ------------------------------------------------------------------

TEST(TrackDefinition, DefaultDefinition) {
    const VocalTrackDefinition d = VocalTrackDefinition::defaults();
    EXPECT_EQ(d.schema, "velmora.track/v2");
    EXPECT_EQ(d.model_path, "MODELS/" + std::string(kDefaultVoiceFolder));
    // The worker count differs between machines, so it is asked for here and again while building
    // the expected text below, never written as a number.
    EXPECT_EQ(d.threads, default_workers());
    EXPECT_EQ(d.provider, "cpu");
    EXPECT_EQ(d.language, "vi");
    EXPECT_EQ(d.gain, 1.0f);
    EXPECT_EQ(d.vietnamese_tone_shape, VietnameseToneShape::defaults());
    EXPECT_EQ(d, VocalTrackDefinition{});
    // Everything else is empty, false, zero or absent: the whole text.
    EXPECT_EQ(compact(d),
              "(schema:\"velmora.track/v2\",labels:\"\",authored_track:None,phone_plan:None,"
              "engine_score:None,timing_edits:[],model_path:\"MODELS/" +
                  std::string(kDefaultVoiceFolder) +
                  "\",threads:" + std::to_string(default_workers()) +
                  ",provider:\"cpu\",model_id:None,model_version:None,runtime_id:None,"
                  "runtime_version:None,timing_provider:None,pitch_provider:None,"
                  "melspec_provider:None,vocoder_provider:None,pitch_seed:0,"
                  "pitch_influence_enabled:false,pitch_influence_amount:0.0,"
                  "pitch_influence_policy:None,vietnamese_tone_weight:0.0,"
                  "vietnamese_tone_shape:(compression:1.0,attack_ms:80.0,release_ms:120.0,"
                  "plateau_ms:80.0,easing:(0.0,0.0,0.58,1.0)),pitch_expression:None,"
                  "selected_f0_artifact:None,language:\"vi\",language_fallbacks:[],"
                  "language_module_id:None,language_module_version:None,"
                  "language_module_hash:None,plugin_parameters:{},plugin_layers:[],"
                  "plugin_layers_explicit:false,gain:1.0,pan:0.0,mute:false,solo:false)");
}

// The count is the number of hardware threads held between 1 and 12: 0, which the standard library
// may report when it can't tell, becomes 1, 4 stays 4 and 16 becomes 12.
TEST(TrackDefinition, DefaultWorkers) {
    EXPECT_EQ(default_workers_for(0), 1u);
    EXPECT_EQ(default_workers_for(4), 4u);
    EXPECT_EQ(default_workers_for(16), 12u);
    EXPECT_GE(default_workers(), 1u);
    EXPECT_LE(default_workers(), 12u);
}

TEST(TrackDefinition, CopiesAreDeep) {
    const VocalTrackDefinition original = fixture_definition();
    VocalTrackDefinition copy = original;
    EXPECT_EQ(copy, original);
    // The changes reach through optionals, lists and maps, where a copy that shared storage would
    // show up. The original is then compared with a freshly built fixture, since comparing it with
    // the copy alone would not show that it stayed the same.
    copy.engine_score->rows[0].contexts.p[0] = "changed";
    copy.phone_plan->phones[0].weight = 9.0;
    copy.plugin_parameters["velmora.vi"]["dialect"] = "south";
    copy.pitch_influence_policy->contours[0].points[0].value = 0.25f;
    EXPECT_NE(copy, original);
    EXPECT_EQ(original, fixture_definition());
}

// The table fixes the order of the checks as well as their messages: seed, influence amount, tone
// weight, tone shape, influence policy, engine score. Cases that break two or more fields at once
// expect only the message of the earliest check, so moving a check changes results here.
TEST(TrackDefinition, ValidationOrderAndMessages) {
    const EngineScore score = testing::language_fixture<EngineScore>("score.json");
    struct Case {
        std::string name;
        // Applied to a default definition that has already been given a valid engine score.
        std::function<void(VocalTrackDefinition&)> change;
        std::string failure;  // empty: passes
    };
    const std::string amount = "pitch_influence_amount must be between 0 and 1";
    const std::string weight = "vietnamese_tone_weight must be between 0 and 1";
    const std::string shape =
        "Vietnamese tone attack, release, plateau, and easing must be finite and in range";
    // Bounds are probed with the limit itself and the next float beyond it. For the amount, 1.0
    // passes and about 1.00000012 fails, while -0.0 passes because it compares equal to zero.
    const std::vector<Case> cases = {
        {"default", [](VocalTrackDefinition& d) { d.engine_score.reset(); },
         "v2 vocal track has no engine score"},
        {"with engine score", [](VocalTrackDefinition&) {}, ""},
        {"seed 16777215", [](VocalTrackDefinition& d) { d.pitch_seed = 16777215; }, ""},
        {"seed 16777216 before everything",
         [](VocalTrackDefinition& d) {
             // One past the largest seed allowed. The amount and the engine score are broken too,
             // and the message must still be about the seed.
             d.pitch_seed = 16777216;
             d.pitch_influence_amount = kNaN;
             d.engine_score.reset();
         },
         "pitch seed 16777216 exceeds 16777215"},
        {"largest seed",
         [](VocalTrackDefinition& d) { d.pitch_seed = std::numeric_limits<std::uint32_t>::max(); },
         "pitch seed 4294967295 exceeds 16777215"},
        {"amount 1.0", [](VocalTrackDefinition& d) { d.pitch_influence_amount = 1.0f; }, ""},
        {"amount -0.0", [](VocalTrackDefinition& d) { d.pitch_influence_amount = -0.0f; }, ""},
        {"amount 1.0000001",
         [](VocalTrackDefinition& d) { d.pitch_influence_amount = std::nextafter(1.0f, 2.0f); },
         amount},
        {"amount -0.1", [](VocalTrackDefinition& d) { d.pitch_influence_amount = -0.1f; }, amount},
        {"amount NaN", [](VocalTrackDefinition& d) { d.pitch_influence_amount = kNaN; }, amount},
        {"amount infinity", [](VocalTrackDefinition& d) { d.pitch_influence_amount = kInf; },
         amount},
        {"amount while enabled",
         [](VocalTrackDefinition& d) {
             // The limits on the amount hold whether the influence is switched on or off. The
             // cases above break it while it is off.
             d.pitch_influence_enabled = true;
             d.pitch_influence_amount = 2.0f;
         },
         amount},
        {"amount and weight both bad",
         [](VocalTrackDefinition& d) {
             d.pitch_influence_amount = 2.0f;
             d.vietnamese_tone_weight = 2.0f;
         },
         amount},
        {"weight 1.0", [](VocalTrackDefinition& d) { d.vietnamese_tone_weight = 1.0f; }, ""},
        {"weight NaN", [](VocalTrackDefinition& d) { d.vietnamese_tone_weight = -kNaN; }, weight},
        {"weight before shape",
         [](VocalTrackDefinition& d) {
             // The compression of 1.5 set below fails by itself in a later case, so the weight
             // message here shows that the weight is checked first.
             d.vietnamese_tone_weight = -kInf;
             d.vietnamese_tone_shape.compression = 1.5f;
         },
         weight},
        {"attack 2000",
         [](VocalTrackDefinition& d) { d.vietnamese_tone_shape.attack_ms = 2000.0f; }, ""},
        {"attack 2000.0002",
         [](VocalTrackDefinition& d) {
             // The next float above 2000 is about 2000.00012. It fails while 2000 passes, so the
             // upper bound belongs to the range.
             d.vietnamese_tone_shape.attack_ms = std::nextafter(2000.0f, 3000.0f);
         },
         shape},
        {"compression 1.5",
         [](VocalTrackDefinition& d) { d.vietnamese_tone_shape.compression = 1.5f; }, shape},
        {"shape before policy",
         [](VocalTrackDefinition& d) {
             // The easing values are checked for NaN as part of the shape, ahead of the
             // default-built policy set on the next line.
             d.vietnamese_tone_shape.easing[2] = kNaN;
             d.pitch_influence_policy = PitchInfluencePolicy{};
         },
         shape},
        {"valid policy", [](VocalTrackDefinition& d) { d.pitch_influence_policy = valid_policy(); },
         ""},
        {"invalid policy while disabled",
         [](VocalTrackDefinition& d) {
             // A stored policy is checked even while the influence is switched off. The label of
             // two blanks makes it invalid, and the missing engine score is not reported because
             // the policy comes first.
             d.pitch_influence_enabled = false;
             d.pitch_influence_policy = valid_policy();
             d.pitch_influence_policy->label = "  ";
             d.engine_score.reset();
         },
         "invalid pitch influence policy"},
        {"invalid engine score", [](VocalTrackDefinition& d) { d.engine_score->rows.clear(); },
         "engine score is empty"},
        {"engine score of another kind",
         [](VocalTrackDefinition& d) { d.engine_score->kind = "other"; },
         "incompatible language schema"},
        {"trailing blank in schema",
         [](VocalTrackDefinition& d) {
             // The engine score is required and checked only when the schema is exactly
             // "velmora.track/v2". With one blank more the definition counts as another schema,
             // and a missing score passes.
             d.schema = "velmora.track/v2 ";
             d.engine_score.reset();
         },
         ""},
        {"upper-case schema",
         [](VocalTrackDefinition& d) {
             // The match is case-sensitive too, so even a score without rows goes unchecked here.
             d.schema = "Velmora.track/v2";
             d.engine_score->rows.clear();
         },
         ""},
        {"older schema with labels",
         [](VocalTrackDefinition& d) {
             d.schema = "velmora.track/v1";
             // The labels are not parsed by validation, so a line with an odd shape does not
             // matter.
             d.labels = "0 10 xx";
             d.engine_score.reset();
         },
         ""},
        {"unchecked fields",
         [](VocalTrackDefinition& d) {
             // Validation leaves these fields alone: zero threads, an unknown provider, an empty
             // path or language, a gain or pan that isn't finite, and an empty phone plan. A
             // caller that needs sound values there must check them itself.
             d.threads = 0;
             d.provider = "quantum";
             d.timing_provider = "";
             d.model_path.clear();
             d.gain = kNaN;
             d.pan = -kInf;
             d.language.clear();
             d.phone_plan = PhonePlan{};
         },
         ""},
        {"huge thread count",
         [](VocalTrackDefinition& d) { d.threads = std::numeric_limits<std::uint64_t>::max(); },
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VocalTrackDefinition d;
        // Without this the default definition would fail with "v2 vocal track has no engine
        // score", and each case meant to pass would fail with it.
        d.engine_score = score;
        c.change(d);
        const VocalTrackDefinition before = d;
        const auto result = d.validate();
        if (c.failure.empty()) {
            EXPECT_TRUE(result.has_value()) << result.error().display();
        } else {
            // Asking a successful result for its error would be invalid, so the test stops here if
            // the case passed.
            ASSERT_FALSE(result.has_value());
            // The display text puts a fixed prefix before the message, for example "invalid
            // project data: engine score is empty".
            EXPECT_EQ(result.error(), TrackError::invalid(c.failure));
            EXPECT_EQ(result.error().display(), "invalid project data: " + c.failure);
        }
        // Validation changes nothing (compared as text: some cases hold NaN).
        EXPECT_EQ(compact(d), compact(before));
    }
}

// ---- RON text --------------------------------------------------------------------

TEST(DefinitionRon, ExampleGoldenTexts) {
    const VocalTrackDefinition d = example_definition();
    const std::string stored = golden("definition.stored.ron");
    const std::string one_line = golden("definition.compact.ron");
    // Checked first so that a golden file whose line ends were converted, for example by a version
    // control setting, is named as the cause instead of showing up as a long text mismatch.
    ASSERT_TRUE(stored.starts_with("(\r\n  schema: ")) << "line ends must stay CR LF";
    EXPECT_EQ(pretty(d), stored);
    EXPECT_EQ(compact(d), one_line);

    // Either layout must read to the same definition, and that definition must write both layouts
    // again to the byte. No trace of the layout it was read from may remain.
    for (const std::string& text : {stored, one_line}) {
        const VocalTrackDefinition back = read(text);
        EXPECT_EQ(back, d);
        EXPECT_EQ(pretty(back), stored);
        EXPECT_EQ(compact(back), one_line);
    }
    // A hash of the text depends on the layout, so it can't be used to tell whether two
    // definitions are equal.
    EXPECT_NE(base::blake3_hex(stored), base::blake3_hex(one_line));
}

TEST(DefinitionRon, SharedFixtureGoldenText) {
    const VocalTrackDefinition d = fixture_definition();
    const std::string stored = golden("definition.fixture.ron");
    const std::string text = pretty(d);
    EXPECT_EQ(text, stored);
    EXPECT_EQ(read(stored), d);
    // The compact text of this definition has no golden file. It is held only by reading back to
    // the same definition and by writing the same text again.
    EXPECT_EQ(read(compact(d)), d);
    EXPECT_EQ(compact(read(compact(d))), compact(d));

    // Nested records are unnamed, and the levels fall as the layout rules
    // say: the score's struct at 2, its rows at 3, a row at 4, its contexts
    // at 5, so each context group (level 6) stands on one line.
    for (const std::string_view name :
         {"EngineScore", "EngineRow", "ContextGroups", "PhonePlan", "PlannedPhone", "AuthoredTrack",
          "TempoPoint", "TimingEdit", "PitchInfluencePolicy", "VietnameseToneShape", "PluginLayer",
          "ModuleProvenance"}) {
        // A record opens with a bare parenthesis, so a type name followed by one would mean that
        // the writer had put in struct names.
        EXPECT_EQ(text.find(std::string(name) + "("), std::string::npos) << name;
    }
    EXPECT_NE(text.find("\r\n  engine_score: Some((\r\n    kind: \"vudazide_sinsy_v1\",\r\n"),
              std::string::npos);
    // Keys inside the nested language records are in camel case, such as rowId, while the
    // definition's own keys are in snake case.
    EXPECT_NE(text.find("\r\n    rows: [\r\n      (\r\n        rowId: \"r0\",\r\n"),
              std::string::npos);
    EXPECT_NE(text.find("\r\n        contexts: (\r\n          p: [\"xx\", \"xx\", \"k\", "),
              std::string::npos);
    EXPECT_NE(text.find("\r\n          j: [\""), std::string::npos);
    // A planned phone is a map at level 4, its metadata object at level 5.
    EXPECT_NE(text.find("\r\n      {\r\n        \"id\": \"p1\",\r\n"), std::string::npos);
    // The metadata is written as a map with quoted keys, unlike the records with their bare field
    // names, and its last entry has a comma as well.
    EXPECT_NE(
        text.find("\r\n        \"metadata\": {\r\n          \"nucleus\": true,\r\n        },"),
        std::string::npos);
    // The closing "))" stands at the indent of the field itself, so Some adds no level of its own.
    EXPECT_NE(text.find("\r\n  )),\r\n  timing_edits: [\r\n    (\r\n      phoneId: \"p1\",\r\n"),
              std::string::npos);
}

TEST(DefinitionRon, TextRules) {
    VocalTrackDefinition d;
    d.model_path = "D:\\voices\\mai";
    // Line ends inside a value are written as \n and \r escapes, so they can't be mistaken for the
    // CR LF that the pretty layout puts between lines.
    d.labels = "0 500000 xx\n500000 900000 a\r\n";
    d.model_id = "ca\u0301";
    d.language_module_id = "tiếng việt";
    d.gain = 1;
    // A float is written with the fewest digits that give it back. Widened to double first, this
    // value would come out as 0.3499999940395355.
    d.pitch_influence_amount = 0.35f;
    const std::string text = pretty(d);
    EXPECT_NE(text.find("\r\n  model_path: \"D:\\\\voices\\\\mai\",\r\n"), std::string::npos);
    EXPECT_NE(text.find("\r\n  labels: \"0 500000 xx\\n500000 900000 a\\r\\n\",\r\n"),
              std::string::npos);
    EXPECT_NE(text.find("\r\n  model_id: Some(\"ca\\u{301}\"),\r\n"), std::string::npos);
    EXPECT_NE(text.find("\r\n  language_module_id: Some(\"tiếng việt\"),\r\n"), std::string::npos);
    EXPECT_NE(text.find("\r\n  gain: 1.0,\r\n"), std::string::npos);
    EXPECT_NE(text.find("\r\n  pitch_influence_amount: 0.35,\r\n"), std::string::npos);
    EXPECT_NE(text.find("\r\n  authored_track: None,\r\n  phone_plan: None,\r\n  engine_score: "
                        "None,\r\n  timing_edits: [],\r\n"),
              std::string::npos);
    EXPECT_NE(text.find("\r\n  plugin_parameters: {},\r\n  plugin_layers: [],\r\n"),
              std::string::npos);
    // The last field has a comma too, and nothing follows the closing parenthesis, not even a line
    // end.
    EXPECT_TRUE(text.ends_with("\r\n  solo: false,\r\n)"));
    EXPECT_EQ(read(text), d);
    EXPECT_EQ(pretty(read(text)), text);
}

TEST(DefinitionRon, ParameterOrderIsCanonical) {
    VocalTrackDefinition a;
    // The packages and the keys y, x are added here in reverse order, once through an object type
    // that keeps insertion order. The second definition adds them sorted, and the texts must still
    // match.
    a.plugin_parameters["b.fx"]["z"] = json::OrderedObject{{"y", 1}, {"x", 2}};
    a.plugin_parameters["a.fx"]["k"] = json::Array{true, nullptr};
    VocalTrackDefinition b;
    b.plugin_parameters["a.fx"]["k"] = json::Array{true, nullptr};
    b.plugin_parameters["b.fx"]["z"] = json::Object{{"x", 2}, {"y", 1}};
    EXPECT_EQ(pretty(a), pretty(b));
    EXPECT_EQ(compact(a), compact(b));
    // The expected text also shows that a JSON null is written as () and not as None.
    EXPECT_NE(
        compact(a).find(R"(plugin_parameters:{"a.fx":{"k":[true,()]},"b.fx":{"z":{"x":2,"y":1}}})"),
        std::string::npos);
}

TEST(DefinitionRon, WritersFailPastTheNestingLimit) {
    json::Value deep = json::Array{};
    for (int i = 0; i < 200; ++i) {
        // Each pass wraps the value in one more list. With the empty list at the start, 200 passes
        // give 201 levels.
        deep = json::Array{std::move(deep)};
    }
    VocalTrackDefinition d;
    d.plugin_parameters["x"]["deep"] = deep;
    // Both writers must return an error instead of a text cut short. The code is compared, which
    // stays the same if the wording changes.
    for (const auto& text : {d.to_ron_pretty(), d.to_ron_string()}) {
        ASSERT_FALSE(text.has_value());
        EXPECT_EQ(text.error().code, ron::ErrorCode::ExceededRecursionLimit);
    }
}

TEST(DefinitionRon, ReaderAcceptsAndDefaults) {
    const std::string one_line = golden("definition.compact.ron");
    struct Case {
        std::string name;
        std::string text;
        std::function<void(VocalTrackDefinition&)> expected;  // applied to the default
    };
    // A key left out keeps its default, and an unknown key is skipped, even when it comes twice,
    // while a known key given twice is an error in the next test. A bare value for an optional
    // needs the implicit_some extension. For a repeated package the later map replaces the earlier
    // one whole, so "a" is gone and only "b" remains.
    const std::vector<Case> cases = {
        {"empty record", "()", [](VocalTrackDefinition&) {}},
        {"named", "VocalTrackDefinition ( )", [](VocalTrackDefinition&) {}},
        {"comments", "/* a /* nested */ comment */ ( // line\n schema: \"x\", )",
         [](VocalTrackDefinition& d) { d.schema = "x"; }},
        {"unknown key, repeated", "(comment: [1, (a: 2)], gain: 0.5, comment: [1, (a: 2)])",
         [](VocalTrackDefinition& d) { d.gain = 0.5f; }},
        {"integer float", "(gain: 1)", [](VocalTrackDefinition& d) { d.gain = 1.0f; }},
        {"signed infinity", "(pan: -inf, gain: +inf)",
         [](VocalTrackDefinition& d) {
             d.pan = -kInf;
             d.gain = kInf;
         }},
        {"Some with trailing comma", "(model_id: Some(\"x\",))",
         [](VocalTrackDefinition& d) { d.model_id = "x"; }},
        {"implicit Some", "#![enable(implicit_some)]\n(model_id: \"x\", runtime_id: None)",
         [](VocalTrackDefinition& d) { d.model_id = "x"; }},
        {"null forms and a repeated parameter",
         "(plugin_parameters: {\"p\": {\"a\": (), \"b\": None, \"k\": 1, \"k\": 2}})",
         [](VocalTrackDefinition& d) {
             // Both () and None read as a JSON null, and the key stays in the map. Of a parameter
             // key given twice, the later value is kept.
             d.plugin_parameters["p"]["a"] = nullptr;
             d.plugin_parameters["p"]["b"] = nullptr;
             d.plugin_parameters["p"]["k"] = 2;
         }},
        {"repeated package keeps the later map",
         "(plugin_parameters: {\"p\": {\"a\": 1}, \"p\": {\"b\": 2}})",
         [](VocalTrackDefinition& d) { d.plugin_parameters["p"]["b"] = 2; }},
        {"largest seed and threads", "(pitch_seed: 4294967295, threads: 18446744073709551615)",
         [](VocalTrackDefinition& d) {
             // The reader takes whatever fits the type. The limit of 16777215 on the seed belongs
             // to validation, so a text that reads may still fail there.
             d.pitch_seed = std::numeric_limits<std::uint32_t>::max();
             d.threads = std::numeric_limits<std::uint64_t>::max();
         }},
        {"trailing comment", one_line + "\r\n// c",
         [](VocalTrackDefinition& d) { d = example_definition(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A case states only what differs from the defaults, so a field changed by mistake shows
        // up as well.
        VocalTrackDefinition expected = VocalTrackDefinition::defaults();
        c.expected(expected);
        const VocalTrackDefinition d = read(c.text);
        EXPECT_EQ(d, expected);
        EXPECT_EQ(compact(d), compact(expected));
    }

    // A text without `threads` takes this machine's count.
    VocalTrackDefinition no_threads = read("(threads_comment: 3)");
    EXPECT_EQ(no_threads.threads, default_workers());
}

TEST(DefinitionRon, ReaderFailures) {
    // The column 955 expected for trailing text follows from the length of this golden file, so a
    // change to the file moves it.
    const std::string one_line = golden("definition.compact.ron");
    // The brackets are closed again below, so the depth is the only thing wrong with this text.
    // The first one stands at column 36 and the error is expected at column 98, well before all
    // 130 are open.
    std::string deep_parameter = "(plugin_parameters: {\"p\": {\"deep\": ";
    for (int i = 0; i < 130; ++i) {
        deep_parameter += "[";
    }
    deep_parameter += std::string(130, ']') + "}})";
    std::string deep_unknown = "(x: ";
    // The value of an unknown key is skipped, but its depth is limited too. The error is expected
    // at column 69, so the reader gives up long before the end of 100000 open brackets, and the
    // missing closing ones never matter.
    for (int i = 0; i < 100000; ++i) {
        deep_unknown += "[";
    }
    struct Case {
        std::string name;
        std::string text;
        std::string error;
    };
    // Positions are line and column counted from 1, and the end of a range lies one past its last
    // character: `Definition` has 10 letters and gives 1:1-1:11. A missing field is reported where
    // its record closes, as there is no text of its own to point at.
    const std::vector<Case> cases = {
        {"empty text", "", "1:1: Expected opening `(` for struct `VocalTrackDefinition`"},
        {"another name", "Definition()",
         "1:1-1:11: Expected struct `VocalTrackDefinition` but found `Definition`"},
        {"duplicate key", "(gain: 1.0,\n gain: 2.0)",
         "2:2-2:6: Unexpected duplicate field named `gain` in `VocalTrackDefinition`"},
        {"trailing text", one_line + " x", "1:955: Non-whitespace trailing characters"},
        {"layer without package id", "(plugin_layers: [(enabled: false)])",
         "1:33: Unexpected missing field named `package_id` in `PluginLayer`"},
        {"seed beyond 32 bits", "(pitch_seed: 4294967296)", "1:14-1:24: Integer is out of bounds"},
        {"negative threads", "(threads: -1)", "1:11-1:13: Integer is out of bounds"},
        {"bare optional", "(model_id: \"x\")", "1:12: Expected option"},
        {"unknown extension", "#![enable(foo)] ()", "1:11-1:14: No RON extension named `foo`"},
        {"explicit names", "#![enable(explicit_struct_names)] ()",
         "1:35: Expected the explicit struct name `VocalTrackDefinition`, but none was found"},
        {"quoted key", "(\"gain\": 1.0)", "1:2: Expected identifier"},
        {"missing colon", "(gain 1.0)", "1:7: Expected colon"},
        {"missing comma", "(gain: 1.0 pan: 0.0)", "1:12: Expected comma"},
        {"wrong kind", "(mute: 1)", "1:8: Expected boolean"},
        {"string for float", "(gain: \"1\")", "1:8: Expected float"},
        {"unterminated string", "(schema: \"v2)", "1:10: Expected end of string"},
        {"text ends in the record", "(gain: 1.0,", "1:12: Unexpected end of RON"},
        {"unclosed comment", "() /* c", "1:4: Unclosed block comment"},
        {"short easing", "(vietnamese_tone_shape: (easing: (0.0, 1.0)))",
         "1:34-1:44: Expected a tuple of 4 elements but found 2 elements"},
        {"nesting past the limit", deep_parameter, "1:98: Exceeded recursion limit"},
        {"skipped nesting past the limit", deep_unknown, "1:69: Exceeded recursion limit"},
        {"tempo point without bpm",
         "(authored_track: Some((schema: \"\", trackId: \"t\", ppq: 480, tempoMap: [(tick: 0)], "
         "meterMap: [], extent: (startTick: 0, endTick: 0), languageRoute: [], notes: [], "
         "gaps: [])))",
         "1:79: Unexpected missing field named `bpm` in `TempoPoint`"},
        {"timing edit without phone id", "(timing_edits: [(boundaryOffset100ns: 5)])",
         "1:40: Unexpected missing field named `phoneId` in `TimingEdit`"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(read_error(c.text), c.error) << c.name;
    }
}

// ---- stage keys ------------------------------------------------------------------

TEST(TrackDefinitionStageKeys, KeysReadOnlyTheLanguageInputs) {
    const VocalTrackDefinition base = fixture_definition();
    const std::string plan_key = base.phone_plan_cache_key();
    const std::string score_key = base.engine_score_cache_key();
    // The methods on the definition must give the same keys as the free functions applied to its
    // language inputs.
    EXPECT_EQ(plan_key, phone_plan_cache_key(base.language_stage_inputs()));
    EXPECT_EQ(score_key, engine_score_cache_key(base.language_stage_inputs()));

    struct Case {
        std::string name;
        std::function<void(VocalTrackDefinition&)> change;
        // The flags say whether each key must differ from the starting one. No case changes the
        // plan key alone, because the plan key is itself part of what the score key hashes.
        bool plan_changes;
        bool score_changes;
    };
    const std::vector<Case> cases = {
        {"voice model",
         [](VocalTrackDefinition& d) {
             d.model_path = "MODELS/other";
             d.model_id = "other";
             d.model_version.reset();
         },
         false, false},
        {"providers and runtime",
         [](VocalTrackDefinition& d) {
             d.provider = "cuda";
             d.timing_provider = "cpu";
             d.vocoder_provider = "openvino";
             d.runtime_id = "ort";
             d.threads = 1;
         },
         false, false},
        {"seed", [](VocalTrackDefinition& d) { d.pitch_seed = 99; }, false, false},
        {"pitch settings",
         [](VocalTrackDefinition& d) {
             // Flipping the flag makes it differ from the starting value whatever the fixture
             // holds.
             d.pitch_influence_enabled = !d.pitch_influence_enabled;
             d.pitch_influence_amount = 0.9f;
             d.pitch_influence_policy.reset();
             d.vietnamese_tone_weight = 1.0f;
             d.vietnamese_tone_shape.attack_ms = 10.0f;
             d.pitch_expression.reset();
             d.selected_f0_artifact = "abc";
         },
         false, false},
        {"mixer",
         [](VocalTrackDefinition& d) {
             d.gain = 0.5f;
             d.pan = 1.0f;
             d.mute = true;
             d.solo = true;
             d.plugin_layers.clear();
             d.plugin_layers_explicit = false;
         },
         false, false},
        {"stored engine score", [](VocalTrackDefinition& d) { d.engine_score.reset(); }, false,
         false},
        {"labels and schema",
         [](VocalTrackDefinition& d) {
             d.labels = "x";
             d.schema = "velmora.track/v1";
         },
         false, false},
        {"another plugin's parameters",
         [](VocalTrackDefinition& d) { d.plugin_parameters["fx.breath"]["wet"] = 0.5; }, false,
         false},
        {"language module parameter",
         [](VocalTrackDefinition& d) { d.plugin_parameters["velmora.vi"]["dialect"] = "south"; },
         true, true},
        {"one timing edit", [](VocalTrackDefinition& d) { d.timing_edits[0].phone_id = "p3"; },
         false, true},
        {"phone plan", [](VocalTrackDefinition& d) { d.phone_plan->phones[1].tone = 2; }, false,
         true},
        {"authored track", [](VocalTrackDefinition& d) { d.authored_track->ppq = 960; }, true,
         true},
        {"fallback added", [](VocalTrackDefinition& d) { d.language_fallbacks.push_back("en"); },
         true, true},
        {"fallbacks reordered",
         [](VocalTrackDefinition& d) {
             d.language_fallbacks = {"ja", "en"};
         },
         true, true},
        {"module hash", [](VocalTrackDefinition& d) { d.language_module_hash = "b"; }, true, true},
    };
    // The shared fixture has no fallbacks, so the reordering case needs a start with two: en, ja
    // becomes ja, en, and both keys must change because the order counts.
    VocalTrackDefinition with_fallbacks = base;
    with_fallbacks.language_fallbacks = {"en", "ja"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The start is picked by the case's name, so the string here and the one in the table must
        // stay the same. Otherwise the case would compare against a base without fallbacks and no
        // longer test the order.
        const VocalTrackDefinition& from = c.name == "fallbacks reordered" ? with_fallbacks : base;
        VocalTrackDefinition changed = from;
        c.change(changed);
        // Comparing the outcome with the flag fails in both directions, for a key that should have
        // changed and for one that should have stayed.
        EXPECT_EQ(changed.phone_plan_cache_key() != from.phone_plan_cache_key(), c.plan_changes);
        EXPECT_EQ(changed.engine_score_cache_key() != from.engine_score_cache_key(),
                  c.score_changes);
    }

    // Absent and empty module versions are equal.
    VocalTrackDefinition absent = base;
    // The fixture has version 1.2.0, so both definitions really are changed before their keys are
    // compared.
    absent.language_module_version.reset();
    VocalTrackDefinition empty = base;
    empty.language_module_version = "";
    EXPECT_EQ(absent.phone_plan_cache_key(), empty.phone_plan_cache_key());
    EXPECT_EQ(absent.engine_score_cache_key(), empty.engine_score_cache_key());

    // A definition read back from either layout keys alike.
    EXPECT_EQ(read(pretty(base)).engine_score_cache_key(), score_key);
    EXPECT_EQ(read(compact(base)).phone_plan_cache_key(), plan_key);
}

TEST(TrackDefinitionStageKeys, DefaultDefinitionHashesNullExtras) {
    const VocalTrackDefinition d;
    using namespace std::literals;
    // Spells out the exact bytes behind a key, so a change to the order of the fields or to the
    // separators shows up here. The fields are parted by NUL bytes, and the four in a row enclose
    // three empty fields. The sv suffix keeps the full length, where a plain C string would end at
    // the first NUL.
    const std::string plan_key =
        "phone_plan:" +
        base::blake3_hex("phone_plan\0velmora.language/v2\0\0\0\0vi\0[null,null]"sv);
    EXPECT_EQ(d.phone_plan_cache_key(), plan_key);
    // The list at the end begins with the finished plan key, which is how a change to the plan's
    // inputs carries over into the score key. The s suffix makes a std::string that keeps its NUL
    // bytes and can be joined with +.
    EXPECT_EQ(d.engine_score_cache_key(),
              "engine_score:" + base::blake3_hex("engine_score\0velmora.language/v2\0\0\0\0vi\0"s +
                                                 "[\"" + plan_key + "\",null,[]]"));
}

}  // namespace
}  // namespace velmora::track
