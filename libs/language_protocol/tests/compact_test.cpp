/*
 * Pins the exact compact JSON that the language records write, and the rules by which two records
 * count as equal. Two forms are compared throughout: the compact text keeps members in declared
 * order, while the generic JSON value sorts them by key. The fixture test also reads its golden
 * texts back and expects equal records. The later tests start from a small record, change the
 * field of interest and look at the text or the equality that results.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "support.hpp"
#include "velmora/json/parse.hpp"
#include "velmora/json/write.hpp"
#include "velmora/language/json_form.hpp"

namespace velmora::language {
namespace {

using testing::fixture_plan;
using testing::fixture_score;
using testing::read_data_file;

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

std::string value_text(const json::Value& v) {
    return json::to_compact(v);
}

// Sets just the fields that are written unconditionally; the others stay at their defaults, so
// whatever else shows up in a case's text comes from that case's own change.
AuthoredNote minimal_note() {
    AuthoredNote n;
    n.id = "n1";
    n.start_tick = 0;
    n.end_tick = 480;
    n.pitch = 60;
    return n;
}

// The expected texts below spell these values out, so a change here has to be repeated in them.
AuthoredTrack small_track() {
    AuthoredTrack t;
    t.schema = "velmora.track/v2";
    t.track_id = "voice-1";
    t.ppq = 480;
    t.tempo_map = {{0, 120.0}};
    t.meter_map = {{0, 4, 4}};
    t.extent = {0, 1920};
    t.language_route = {"vi", "en"};
    t.notes = {minimal_note()};
    t.gaps = {{"g1", 480, 960, GapKind::Br, {}}};
    return t;
}

TEST(LanguageRecordsFixture, PlanAndScoreMatchTheirCompactGoldens) {
    const PhonePlan plan = fixture_plan();
    const EngineScore score = fixture_score();
    ASSERT_EQ(plan.phones.size(), 4u);
    ASSERT_EQ(score.rows.size(), 5u);
    EXPECT_EQ(to_compact_json(plan), read_data_file("plan.compact.json"));
    EXPECT_EQ(to_compact_json(score), read_data_file("score.compact.json"));

    // The compact texts read back to equal records.
    auto plan_again = from_json_text<PhonePlan>(read_data_file("plan.compact.json"));
    // Fatal on failure, because the next line dereferences the result, which holds no record when
    // reading failed.
    ASSERT_TRUE(plan_again) << plan_again.error().to_string();
    EXPECT_EQ(*plan_again, plan);
    auto score_again = from_json_text<EngineScore>(read_data_file("score.compact.json"));
    ASSERT_TRUE(score_again) << score_again.error().to_string();
    EXPECT_EQ(*score_again, score);

    // The plan as a generic value is the answer's own value, key-sorted.
    auto parsed = json::parse(read_data_file("plan.json"));
    ASSERT_TRUE(parsed);
    // The text comparison shows a readable difference when it fails; the next line then compares
    // the values themselves.
    EXPECT_EQ(value_text(to_json_value(plan)), value_text(*parsed));
    EXPECT_EQ(to_json_value(plan), *parsed);

    // A voice without a score or plan writes null.
    EXPECT_EQ(to_compact_json(std::optional<EngineScore>()), "null");
    // An optional that holds a plan adds no wrapper around the plan's own text.
    EXPECT_EQ(to_compact_json(std::optional<PhonePlan>(plan)), to_compact_json(plan));
}

TEST(LanguageRecordsCompact, TempoPointInBothJsonForms) {
    // A whole number held in a double keeps its fraction, 120.0 and not 120, so it reads back as a
    // float.
    EXPECT_EQ(to_compact_json(TempoPoint{0, 120.0}), R"({"tick":0,"bpm":120.0})");
    EXPECT_EQ(to_compact_json(TempoPoint{7, 1e16}), R"({"tick":7,"bpm":1e+16})");
    // The sign of a negative zero survives in the text, even though record equality treats 0.0 and
    // -0.0 as the same.
    EXPECT_EQ(to_compact_json(TempoPoint{7, -0.0}), R"({"tick":7,"bpm":-0.0})");
    // JSON has no literal for NaN or the infinities, so all three are written as null.
    for (double bpm : {nan, inf, -inf}) {
        EXPECT_EQ(to_compact_json(TempoPoint{0, bpm}), R"({"tick":0,"bpm":null})");
    }
    AuthoredTrack t = small_track();
    t.tempo_map = {{0, 120.0}, {960, nan}};
    const json::Value v = to_json_value(t);
    EXPECT_EQ(value_text(*v.find("tempoMap")),
              R"([{"bpm":120.0,"tick":0},{"bpm":null,"tick":960}])");
    // The member is already null in the generic value, so the replacement happens during
    // conversion and not merely when the value is written out.
    EXPECT_TRUE(v.find("tempoMap")->as_array()->at(1).find("bpm")->is_null());
}

// The track, its note and its gap all hold empty extensions here, and none of them may write an
// `extensions` member.
TEST(LanguageRecordsCompact, TrackWithoutExtensionsHasNineMembers) {
    const AuthoredTrack t = small_track();
    EXPECT_EQ(
        to_compact_json(t),
        R"({"schema":"velmora.track/v2","trackId":"voice-1","ppq":480,)"
        R"("tempoMap":[{"tick":0,"bpm":120.0}],"meterMap":[{"tick":0,"beats":4,"beatType":4}],)"
        R"("extent":{"startTick":0,"endTick":1920},"languageRoute":["vi","en"],)"
        R"("notes":[{"id":"n1","startTick":0,"endTick":480,"pitch":60}],)"
        R"("gaps":[{"id":"g1","startTick":480,"endTick":960,"kind":"br"}]})");
    // The generic value orders every object by key.
    EXPECT_EQ(
        value_text(to_json_value(t)),
        R"({"extent":{"endTick":1920,"startTick":0},)"
        R"("gaps":[{"endTick":960,"id":"g1","kind":"br","startTick":480}],)"
        R"("languageRoute":["vi","en"],"meterMap":[{"beatType":4,"beats":4,"tick":0}],)"
        R"("notes":[{"endTick":480,"id":"n1","pitch":60,"startTick":0}],"ppq":480,)"
        R"("schema":"velmora.track/v2","tempoMap":[{"bpm":120.0,"tick":0}],"trackId":"voice-1"})");

    // Empty lists are still written as [], unlike empty extensions, which disappear.
    AuthoredTrack empty;
    EXPECT_EQ(to_compact_json(empty),
              R"({"schema":"","trackId":"","ppq":0,"tempoMap":[],"meterMap":[],)"
              R"("extent":{"startTick":0,"endTick":0},"languageRoute":[],"notes":[],"gaps":[]})");
}

// Byte order puts capitals first: B is 0x42, a is 0x61 and b is 0x62, so the insertion order b, a,
// B comes out as B, a, b.
TEST(LanguageRecordsCompact, ExtensionsInByteOrderAtEveryLevel) {
    AuthoredTrack t = small_track();
    t.extensions["b"] = json::Value(1);
    // The nested object is given z before y and must come out with y first, which shows that
    // sorting reaches the inner levels.
    t.extensions["a"] = json::Value(json::Object{{"z", json::Value(true)}, {"y", json::Value()}});
    t.extensions["B"] = json::Value(0.5);
    const std::string text = to_compact_json(t);
    // Extensions close the compact text, whereas the sorted value opens with them, since
    // "extensions" sorts before "extent" at the letter s.
    EXPECT_TRUE(text.ends_with(R"("extensions":{"B":0.5,"a":{"y":null,"z":true},"b":1}})")) << text;
    EXPECT_TRUE(
        value_text(to_json_value(t))
            .starts_with(R"({"extensions":{"B":0.5,"a":{"y":null,"z":true},"b":1},"extent")"));
}

// One note and the text it must write; `what` labels the case in a failure message.
struct NoteCase {
    const char* what;
    AuthoredNote note;
    const char* compact;
};

// Applies `change` to a fresh minimal note, so no case can affect another.
AuthoredNote with(auto change) {
    AuthoredNote n = minimal_note();
    change(n);
    return n;
}

// Flags are written as a full set of three as soon as one is true, and left out when all are
// false. An override is an optional list, so an empty one that is present differs from an absent
// one and is written as [].
TEST(LanguageRecordsCompact, NoteOmissionRules) {
    const NoteCase cases[] = {
        {"only required", minimal_note(), R"({"id":"n1","startTick":0,"endTick":480,"pitch":60})"},
        {"staccato alone", with([](AuthoredNote& n) { n.flags.staccato = true; }),
         R"({"id":"n1","startTick":0,"endTick":480,"pitch":60,)"
         R"("flags":{"breath":false,"accent":false,"staccato":true}})"},
        {"empty override is present", with([](AuthoredNote& n) { n.phone_override.emplace(); }),
         R"({"id":"n1","startTick":0,"endTick":480,"pitch":60,"phoneOverride":[]})"},
        {"empty ties and slurs are left out", with([](AuthoredNote& n) {
             // Assigning empty containers must give the same text as never touching them.
             n.ties = {};
             n.slurs = {};
             n.extensions = {};
         }),
         R"({"id":"n1","startTick":0,"endTick":480,"pitch":60})"},
        {"every field", with([](AuthoredNote& n) {
             // 255 and 4294967295 are the largest 8-bit and 32-bit unsigned values, and must be
             // written without wrapping or turning negative.
             n.pitch = 255;
             n.end_tick = 4294967295u;
             // The quote, backslash, newline and control character 0x01 need escapes; the
             // combining accent U+0301 passes through as plain UTF-8.
             n.lyric = "a\"b\\c\nd\x01\u0301";
             n.language = "vi";
             n.ties = {"start"};
             n.slurs = {"start", "stop"};
             n.flags = {true, true, false};
             n.dynamic = "mf";
             n.phone_override = std::vector<std::string>{"k", "a"};
             // The integer 1 stays 1 beside 2.5, because generic values keep integers and floats
             // apart.
             n.pitch_expression = json::Value(json::Array{json::Value(1), json::Value(2.5)});
             n.vibrato = json::Value(json::Object{{"rate", json::Value(5.5)}});
             n.extensions["x"] = json::Value("y");
         }),
         R"({"id":"n1","startTick":0,"endTick":4294967295,"pitch":255,)"
         "\"lyric\":\"a\\\"b\\\\c\\nd\\u0001\u0301\","
         R"("language":"vi","ties":["start"],"slurs":["start","stop"],)"
         R"("flags":{"breath":true,"accent":true,"staccato":false},"dynamic":"mf",)"
         R"("phoneOverride":["k","a"],"pitchExpression":[1,2.5],"vibrato":{"rate":5.5},)"
         R"("extensions":{"x":"y"}})"},
    };
    for (const NoteCase& c : cases) {
        EXPECT_EQ(to_compact_json(c.note), c.compact) << c.what;
    }
    AuthoredGap gap{"g1", 0, 10, GapKind::Sil, {}};
    EXPECT_EQ(to_compact_json(gap), R"({"id":"g1","startTick":0,"endTick":10,"kind":"sil"})");
    // A null extension still counts as an entry, so the member is written.
    gap.extensions["k"] = json::Value();
    EXPECT_EQ(to_compact_json(gap),
              R"({"id":"g1","startTick":0,"endTick":10,"kind":"sil","extensions":{"k":null}})");
}

// Extra keys follow the declared members, and one that bears a declared name is dropped, so the
// phone's own value wins in both JSON forms.
TEST(LanguageRecordsCompact, PhoneNeverRepeatsADeclaredKey) {
    PlannedPhone phone = fixture_plan().phones.at(3);
    phone.extra["ownerId"] = json::Value("injected");
    phone.extra["aa"] = json::Value(1);
    const std::string text = to_compact_json(phone);
    EXPECT_EQ(text.find("injected"), std::string::npos) << text;
    EXPECT_TRUE(text.ends_with(R"("metadata":null,"note":null,"aa":1})")) << text;
    PhonePlan plan;
    plan.phones = {phone};
    const json::Value value = to_json_value(plan);
    EXPECT_EQ(*value.find("phones")->as_array()->at(0).find("ownerId"), json::Value("g1"));
}

TEST(LanguageRecordsCompact, NonFiniteWeightAndVelocityAreNull) {
    // Both fields hold a value that JSON cannot express, so null stands here for a present
    // velocity; an absent one is left out of the text.
    PlannedPhone phone = fixture_plan().phones.at(1);
    phone.weight = nan;
    phone.velocity = -inf;
    const std::string text = to_compact_json(phone);
    EXPECT_NE(text.find(R"("weight":null)"), std::string::npos) << text;
    EXPECT_NE(text.find(R"("velocity":null)"), std::string::npos) << text;
}

TEST(LanguageRecordsEquality, FloatsCompareNumerically) {
    AuthoredTrack t = small_track();
    EXPECT_EQ(AuthoredTrack(t), t);
    t.tempo_map[0].bpm = nan;
    // NaN is unequal to itself, so a track that holds one differs even from its own copy.
    EXPECT_NE(AuthoredTrack(t), t);

    PlannedPhone a = fixture_plan().phones.at(0);
    PlannedPhone b = a;
    a.weight = 0.0;
    b.weight = -0.0;
    EXPECT_EQ(a, b);
    b.velocity = 0.0;
    EXPECT_NE(a, b);  // absent equals only absent

    AuthoredNote n1 = minimal_note();
    AuthoredNote n2 = minimal_note();
    n1.pitch_expression = json::Value(json::Array{json::Value(1)});
    n2.pitch_expression = json::Value(json::Array{json::Value(1.0)});
    EXPECT_NE(n1, n2);  // an integer never equals a float
    // The width of the integer type doesn't matter: an int 1 and a 64-bit 1 make equal values.
    n2.pitch_expression = json::Value(json::Array{json::Value(std::int64_t{1})});
    EXPECT_EQ(n1, n2);

    // A deep copy: changing the copy leaves the source as it was.
    EngineScore score = fixture_score();
    EngineScore copy = score;
    copy.rows[0].contexts.e[0] = "changed";
    EXPECT_NE(copy, score);
    EXPECT_EQ(score, fixture_score());

    Diagnostic d1{DiagnosticSeverity::Info, "c", "m", std::nullopt, std::nullopt};
    Diagnostic d2 = d1;
    // An empty phone id is still present, so it differs from an absent one.
    d2.phone_id = "";
    EXPECT_NE(d1, d2);
    ModuleProvenance p1 = fixture_plan().provenance;
    ModuleProvenance p2 = p1;
    // The order of the route counts; the swap proves it as long as the fixture's first two
    // languages differ.
    std::swap(p2.route[0], p2.route[1]);
    EXPECT_NE(p1, p2);
}

}  // namespace
}  // namespace velmora::language
