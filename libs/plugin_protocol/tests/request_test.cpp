/*
 * Compares, byte for byte, the JSON that serialize_request writes for plugin requests with the
 * text expected on the wire. Small builders make post-pitch contexts, the rows table pairs each
 * request with its literal text, and one parameterised test walks through the table. Two plain
 * tests at the end cover the length of the describe request and the conversion of labels to a JSON
 * value. The comparison is on text, so a change in key order, spacing or number format fails here
 * even if the JSON means the same.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "support.hpp"
#include "velmora/json/write.hpp"
#include "velmora/plugin/request.hpp"

namespace velmora::plugin {
namespace {

using json::Value;

// Both views point at string literals, so gtest may copy a row and keep it for the whole run
// without the texts going away.
struct Row {
    std::string_view name;
    PluginRequest request;
    std::string_view expected;
};

// gtest finds this by argument-dependent lookup, so it has to live in the namespace of Row.
// Without it a failing case would be printed as the raw bytes of the struct.
void PrintTo(const Row& row, std::ostream* os) {
    *os << row.name;
}

// JSON has no spelling for NaN or infinity, so the rows below expect null wherever one of these
// stands in a pitch list.
constexpr float nan_f = std::numeric_limits<float>::quiet_NaN();
constexpr float inf_f = std::numeric_limits<float>::infinity();

// The post-pitch context of the protocol's worked example.
PostPitchContext example_context() {
    PostPitchContext c;
    c.frame_ms = 10;
    // The NaN in the second frame must come out as null, giving [220.5,null]; the list keeps its
    // length, so frames still line up.
    c.f0 = {220.5f, nan_f};
    c.score_f0 = {220.5f, 220.5f};
    c.alignment = {0, 0};
    c.labels = {LabelSummary{"a", 220.5f, 0, 200000, std::nullopt}};
    // An absent note id inside the list is written as null and not skipped, unlike an absent
    // fullContext, whose key is left out.
    c.note_ids = {"x", std::nullopt};
    return c;
}

// The config is the same for every caller, which is why each post-pitch row expects
// "config":{"depth":0.5}. When no target is passed, the target key is missing from the text.
PluginRequest post_pitch(PostPitchContext context, std::optional<std::string> target = {}) {
    return PluginRequest::PostPitch{
        default_protocol(), std::move(target), {{"depth", 0.5}}, std::move(context)};
}

// Assigning even an empty list sets acoustic_rows, so the text gains "acousticRows":[]. Contexts
// that never touch the field have no such key.
PostPitchContext with_rows(std::vector<AcousticRowSummary> rows) {
    PostPitchContext c;
    c.acoustic_rows = std::move(rows);
    return c;
}

PostPitchContext with_label(LabelSummary label) {
    PostPitchContext c;
    c.labels = {std::move(label)};
    return c;
}

PostPitchContext with_f0(std::vector<float> f0) {
    PostPitchContext c;
    c.f0 = std::move(f0);
    return c;
}

// Has no braces around it, so that a row can add acousticRows before closing the context. It is a
// macro because adjacent string literals can only be joined at compile time.
#define EMPTY_CONTEXT R"("frameMs":0,"f0":[],"scoreF0":[],"alignment":[],"labels":[],"noteIds":[])"
// Ends in a comma, so at least one more key must follow; the describe rows have none and spell out
// their text. The op must be a string literal for the pieces to join.
#define HEAD(op) R"({"op":")" op R"(","protocol":"velmora.plugin/v1",)"

Value object(json::Object o) {
    return Value(std::move(o));
}

// A request's own keys come out in a fixed order, while free-form objects such as config come out
// sorted: b=1, a=2 is expected as {"a":2,"b":1}. Absent values differ by field: target, format,
// filename, casts and channels drop their key, a null track or plan is written as null, and empty
// edits or tracks as []. Whole floats keep a decimal point or an exponent: 220 gives 220.0, 2e15
// is written out in full and 1e16 becomes 1e+16.
const Row rows[] = {
    {"describe", PluginRequest::describe(), R"({"op":"describe","protocol":"velmora.plugin/v1"})"},
    {"describe with another protocol", PluginRequest::Describe{"x/v9"},
     R"({"op":"describe","protocol":"x/v9"})"},
    {"post pitch example", post_pitch(example_context()),
     HEAD(
         "postPitch") R"("config":{"depth":0.5},"context":{"frameMs":10,"f0":[220.5,null],)"
                      R"("scoreF0":[220.5,220.5],"alignment":[0,0],"labels":[{"phone":"a",)"
                      R"("noteHz":220.5,"start100ns":0,"end100ns":200000}],"noteIds":["x",null]}})"},
    {"post pitch with target and empty acoustic rows", post_pitch(with_rows({}), "hook-a"),
     HEAD("postPitch") R"("target":"hook-a","config":{"depth":0.5},"context":{)" EMPTY_CONTEXT
                       R"(,"acousticRows":[]}})"},
    {"acoustic rows bare and full",
     post_pitch(with_rows({{"a", {}, {}, {}}, {"k", "pre", "n1", {"n1", "n2"}}})),
     HEAD("postPitch") R"("config":{"depth":0.5},"context":{)" EMPTY_CONTEXT
                       R"(,"acousticRows":[{"phone":"a"},{"phone":"k","role":"pre","ownerId":"n1",)"
                       R"("sourceNoteIds":["n1","n2"]}]}})"},
    {"label with full context and 440.1 Hz",
     post_pitch(with_label({"a", 440.1f, -5, 7, "x^a-b+c"})),
     HEAD("postPitch") R"("config":{"depth":0.5},"context":{"frameMs":0,"f0":[],"scoreF0":[],)"
                       R"("alignment":[],"labels":[{"phone":"a","noteHz":440.1,"start100ns":-5,)"
                       R"("end100ns":7,"fullContext":"x^a-b+c"}],"noteIds":[]}})"},
    {"whole, non-finite and large f0 values",
     post_pitch(with_f0({220.0f, inf_f, -inf_f, 1.5e-6f, 2e15f, 1e16f})),
     HEAD("postPitch") R"("config":{"depth":0.5},"context":{"frameMs":0,)"
                       R"("f0":[220.0,null,null,1.5e-6,2000000000000000.0,1e+16],"scoreF0":[],)"
                       R"("alignment":[],"labels":[],"noteIds":[]}})"},
    {"plan",
     PluginRequest::Plan{
         default_protocol(), {{"b", 1}, {"a", 2}}, object({{"notes", Value(json::Array{})}})},
     HEAD("plan") R"("config":{"a":2,"b":1},"track":{"notes":[]}})"},
    {"plan with empty config and null track", PluginRequest::Plan{},
     HEAD("plan") R"("config":{},"track":null})"},
    {"finalize",
     PluginRequest::Finalize{default_protocol(),
                             {},
                             object({{"phones", 3}, {"b", true}}),
                             {{"p1", -200000}, {"p2", 5}}},
     HEAD(
         "finalize") R"("config":{},"plan":{"b":true,"phones":3},"timingEdits":[{"phoneId":"p1",)"
                     R"("boundaryOffset100ns":-200000},{"phoneId":"p2","boundaryOffset100ns":5}]})"},
    {"finalize without edits", PluginRequest::Finalize{},
     HEAD("finalize") R"("config":{},"plan":null,"timingEdits":[]})"},
    {"plan patch",
     PluginRequest::PlanPatch{default_protocol(),
                              "t",
                              {{"k", "v"}},
                              {object({{"z", 1}, {"a", 2}}), Value(json::Array{Value(1.5)})}},
     HEAD(
         "planPatch") R"("target":"t","config":{"k":"v"},"context":{"authoredTrack":{"a":2,"z":1},)"
                      R"("phonePlan":[1.5]}})"},
    {"finalize patch",
     PluginRequest::FinalizePatch{default_protocol(), {}, {}, {Value(), {{"p", 1}}, object({})}},
     HEAD(
         "finalizePatch") R"("config":{},"context":{"phonePlan":null,"timingEdits":[{"phoneId":"p",)"
                          R"("boundaryOffset100ns":1}],"engineScore":{}}})"},
    {"pre import with every key",
     PluginRequest::PreImport{default_protocol(),
                              "imp",
                              {},
                              "MThd",
                              "midi",
                              "song.mid",
                              {Value("c1")},
                              {Value(1), Value(2)}},
     HEAD("preImport") R"("target":"imp","config":{},"content":"MThd","format":"midi",)"
                       R"("filename":"song.mid","casts":["c1"],"channels":[1,2]})"},
    {"pre import without casts, channels, format or filename", PluginRequest::PreImport{},
     HEAD("preImport") R"("config":{},"content":""})"},
    {"on import with channels only",
     PluginRequest::OnImport{default_protocol(), {}, {}, "x", {}, {}, {}, {Value(0.25)}},
     HEAD("onImport") R"("config":{},"content":"x","channels":[0.25]})"},
    {"post import without tracks", PluginRequest::PostImport{},
     HEAD("postImport") R"("config":{},"tracks":[]})"},
    {"post import with tracks",
     PluginRequest::PostImport{default_protocol(), "p", {}, {object({{"id", "t1"}}), Value()}},
     HEAD("postImport") R"("target":"p","config":{},"tracks":[{"id":"t1"},null]})"},
    {"on export", PluginRequest::OnExport{default_protocol(), {}, {}, Value(false), "musicxml"},
     HEAD("onExport") R"("config":{},"track":false,"format":"musicxml"})"},
    {"on export without format", PluginRequest::OnExport{},
     HEAD("onExport") R"("config":{},"track":null})"},
    // Escapes: a quote and a backslash, U+0001 as \u0001; U+007F, "/" and
    // "é" as they are. A quote in a text cannot add a key.
    {"escaped texts",
     PluginRequest::OnExport{
         default_protocol(), "\x01\x7f/\xc3\xa9\"\\", {{"a\",\"b", "\"}"}}, Value("\n\t"), {}},
     HEAD("onExport") "\"target\":\"\\u0001\x7f/\xc3\xa9\\\"\\\\\",\"config\":{\"a\\\",\\\"b\":"
                      "\"\\\"}\"},\"track\":\"\\n\\t\"}"},
};

class PluginRequestText : public ::testing::TestWithParam<Row> {};

TEST_P(PluginRequestText, WritesCompactJsonInKeyOrder) {
    const Row& row = GetParam();
    // Checked with ASSERT first, because dereferencing a std::expected that holds an error is
    // undefined; the error's display text goes into the failure message.
    std::expected<std::string, PluginProtocolError> text = serialize_request(row.request);
    ASSERT_TRUE(text) << text.error().display();
    EXPECT_EQ(*text, row.expected);
}

// gtest accepts only letters, digits and underscores in case names and needs them to be unique,
// while the row names hold spaces, commas and dots, hence the conversion.
INSTANTIATE_TEST_SUITE_P(Requests, PluginRequestText, ::testing::ValuesIn(rows),
                         [](const auto& info) { return testing::case_name(info.param.name); });

TEST(PluginRequest, DescribeIsFortyEightBytes) {
    EXPECT_EQ(serialize_request(PluginRequest::describe()).value().size(), 48u);
}

// Here the labels become a JSON value first, so their keys are sorted, with end100ns in front, and
// not in the order a request uses.
TEST(PluginRequest, LabelListAsJsonValue) {
    // The three labels cover an absent, a filled and an empty full context. Only the absent one
    // drops the key; the empty one is kept as "".
    const std::vector<LabelSummary> labels{
        {"a", 440.1f, 0, 200000, std::nullopt},
        {"b", nan_f, -1, 2, "ctx"},
        {"c", 220.0f, 3, 4, ""},
    };
    const Value v = LabelSummary::list_to_json_value(labels);
    // The pitch is widened to double on this path, so 440.1f shows as 440.1000061035156, while
    // request text prints the same float as 440.1.
    EXPECT_EQ(json::to_compact(v),
              R"([{"end100ns":200000,"noteHz":440.1000061035156,"phone":"a","start100ns":0},)"
              R"({"end100ns":2,"fullContext":"ctx","noteHz":null,"phone":"b","start100ns":-1},)"
              R"({"end100ns":4,"fullContext":"","noteHz":220.0,"phone":"c","start100ns":3}])");
    // The label without full context has no such key at all (not a null).
    EXPECT_EQ(v.as_array()->front().find("fullContext"), nullptr);
    EXPECT_EQ(json::to_compact(LabelSummary::list_to_json_value({})), "[]");
}

}  // namespace
}  // namespace velmora::plugin
