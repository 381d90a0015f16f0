/*
 * Checks how parse_response picks a shape for a plugin's answer and what it reports when none
 * fits. Each row gives an input and one expected string, and read turns both success and failure
 * into such a string, so a single table covers both. The order of shapes matters: an error is
 * preferred to the others, and the language result, whose keys are all optional, catches objects
 * that the more specific shapes turn down. Separate tests cover the nesting limit and the search
 * for post-pitch support in a describe answer.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "support.hpp"
#include "velmora/plugin/response.hpp"

namespace velmora::plugin {
namespace {

// The expected text is an owning string, unlike the views beside it, because some rows take it
// from the shared constants below. The unnamed namespace keeps this type apart from the Row of the
// request tests.
struct Row {
    std::string_view name;
    std::string_view input;
    // The answer's debug text, or the failure's display text.
    std::string expected;
};

// Lets gtest show the row's name in a failure report in place of the raw bytes of the struct.
void PrintTo(const Row& row, std::ostream* os) {
    *os << row.name;
}

// The debug text of an answer and the display text of an error never look alike in the table, so
// folding them into one string loses nothing: a row that expects an answer still fails if parsing
// reports an error.
std::string read(std::string_view text) {
    std::expected<PluginResponse, PluginProtocolError> r = parse_response(text);
    return r ? debug_text(*r) : r.error().display();
}

// What an object yields when it fits no earlier shape and holds no language key. Unknown keys are
// ignored, so {"error":"c"} fails as an error but still reads as a language result with nothing in
// it. Many rows for malformed errors, describes and post-pitch results therefore expect this text
// and not a failure.
const std::string empty_language =
    "Language(LanguageResult { phone_plan: None, engine_score: None, timing_edits: None, "
    "diagnostics: [] })";
// Reached when the language shape is turned down too: a known language key with a bad value
// ("diagnostics":null), a repeated one (phonePlan twice), an array of more than four elements, or
// a bare number or string. The message does not say which field was at fault.
const std::string no_match =
    "plugin response JSON: data did not match any variant of untagged enum PluginResponse";

// These four keys are enough for a describe answer; without the name the row falls through to the
// empty language result. There are no braces and no trailing comma, so a row can add keys of its
// own before closing the object.
#define DESCRIBE_KEYS R"("protocol":"velmora.plugin/v1","id":"x","version":"1.0.0","name":"X")"
// Stops after the name, and the row supplies the text from role onwards. The backslashes before
// the quotes are needed because this is an ordinary literal, while the inputs use raw ones.
#define DESCRIBE_HEAD                                                                            \
    "Describe(PluginDescribe { protocol: \"velmora.plugin/v1\", id: \"x\", version: \"1.0.0\", " \
    "name: \"X\", "
// Shows the defaults for keys that are left out: role Hook, preserves_unvoiced true, no stage and
// empty lists. A null stage gives the same text, but a null role or a null preservesUnvoiced makes
// the describe shape fail.
const std::string minimal_describe = DESCRIBE_HEAD
    "role: Hook, stage: None, ops: [], capabilities: [], members: [], preserves_unvoiced: true, "
    "controls: [] })";

// Builds balanced brackets, so nested(2) is "[[]]". The innermost array is empty, and the depth
// equals the number of opening brackets.
std::string nested(std::size_t depth) {
    return std::string(depth, '[') + std::string(depth, ']');
}

// Repeated keys are judged by place: a known key given twice, such as code, makes its shape fail,
// an unknown one is ignored, and inside a free-form plan the later value wins, so b=1 then b=3
// gives 3. Integers must be written as integers and fit: 2.0 and 1e2 are refused, 4294967295 is
// read and 4294967296 is not. Shapes may also come as arrays in field order, with missing tail
// fields taking defaults. The shape is judged before trailing text, so "5 x" reports no match.
const Row rows[] = {
    // Errors.
    {"error answer", R"({"error":{"code":"c","message":"m"}})",
     "Error(PluginError { error: PluginErrorBody { code: \"c\", message: \"m\" } })"},
    {"error body as an array", R"({"error":["c","m"]})",
     "Error(PluginError { error: PluginErrorBody { code: \"c\", message: \"m\" } })"},
    {"error wins over other shapes",
     R"({"f0":[1],"affectedFrames":1,)" DESCRIBE_KEYS
     R"(,"error":{"message":"m","code":"c","x":1}})",
     "Error(PluginError { error: PluginErrorBody { code: \"c\", message: \"m\" } })"},
    {"error without message", R"({"error":{"code":"c"}})", empty_language},
    {"error as a string", R"({"error":"c"})", empty_language},
    {"error key twice",
     R"({"error":{"code":"c","message":"m"},"error":{"code":"d","message":"n"}})", empty_language},
    {"error body with a repeated code", R"({"error":{"code":"c","code":"d","message":"m"}})",
     empty_language},
    {"error code escaped in debug text", R"({"error":{"code":"a\"b\\c","message":"\n"}})",
     "Error(PluginError { error: PluginErrorBody { code: \"a\\\"b\\\\c\", message: \"\\n\" } })"},

    // Describe answers.
    {"minimal describe", "{" DESCRIBE_KEYS "}", minimal_describe},
    {"describe without name", R"({"protocol":"velmora.plugin/v1","id":"x","version":"1.0.0"})",
     empty_language},
    {"describe with null role", "{" DESCRIBE_KEYS R"(,"role":null})", empty_language},
    {"describe with null preservesUnvoiced", "{" DESCRIBE_KEYS R"(,"preservesUnvoiced":null})",
     empty_language},
    {"describe with null stage", "{" DESCRIBE_KEYS R"(,"stage":null})", minimal_describe},
    {"describe with unknown keys repeated", "{" DESCRIBE_KEYS R"(,"zz":1,"zz":[2]})",
     minimal_describe},
    {"describe with every field",
     "{" DESCRIBE_KEYS
     R"(,"role":"language","stage":{"post_pitch":null},"ops":["plan","postPitch"],)"
     R"("capabilities":["c"],"members":[{"id":"m","name":null,"role":"importer",)"
     R"("stage":"language.finalize","order":-3,"ops":["o"],"capabilities":[],"extensions":["mid"]},)"
     R"(["n","N"]],"preservesUnvoiced":false,"controls":[{"key":"k","label":"K","type":"choice",)"
     R"("min":0,"default":{"b":1,"a":[1.5]},"choices":[["s","Soft"]],"cacheScope":"mel_and_later",)"
     R"("group":"g","groupIndex":2,"stages":["f0"]}]})",
     DESCRIBE_HEAD
     "role: Language, stage: Some(PostPitch), ops: [\"plan\", \"postPitch\"], capabilities: "
     "[\"c\"], members: [PluginMemberDescribe { id: \"m\", name: None, role: Some(Importer), "
     "stage: Some(LanguageFinalize), order: Some(-3), ops: [\"o\"], capabilities: [], "
     "extensions: [\"mid\"] }, PluginMemberDescribe { id: \"n\", name: Some(\"N\"), role: None, "
     "stage: None, order: None, ops: [], capabilities: [], extensions: [] }], "
     "preserves_unvoiced: false, controls: [PluginControl { key: \"k\", label: \"K\", "
     "control_type: Choice, min: Some(0.0), max: None, step: None, default: {\"a\":[1.5],\"b\":1}, "
     "choices: [PluginControlChoice { value: \"s\", label: \"Soft\" }], help: None, "
     "cache_scope: MelAndLater, group: Some(\"g\"), group_index: 2, stages: [\"f0\"] }] })"},
    {"describe as an array",
     R"(["velmora.plugin/v1","x","1.0.0","X","exporter",null,[],["postPitch"]])",
     DESCRIBE_HEAD "role: Exporter, stage: None, ops: [], capabilities: [\"postPitch\"], "
                   "members: [], preserves_unvoiced: true, controls: [] })"},
    {"describe with a malformed control",
     "{" DESCRIBE_KEYS R"(,"controls":[{"key":"k","label":"K","type":"slider","default":1,)"
     R"("cacheScope":"mix_only"}]})",
     empty_language},
    {"describe with an unknown role", "{" DESCRIBE_KEYS R"(,"role":"Hook"})", empty_language},
    {"describe with an enumeration object of two keys",
     "{" DESCRIBE_KEYS R"(,"role":{"hook":null,"x":null}})", empty_language},
    {"describe with an enumeration object holding a value",
     "{" DESCRIBE_KEYS R"(,"role":{"hook":1}})", empty_language},
    {"member order out of range",
     "{" DESCRIBE_KEYS R"(,"members":[{"id":"m","order":2147483648}]})", empty_language},

    // Post-pitch results.
    {"post pitch", R"({"f0":[100,101.5],"affectedFrames":2})",
     "PostPitch(PostPitchResult { f0: [100.0, 101.5], affected_frames: 2, diagnostics: [] })"},
    {"post pitch as an array", "[[100,101.5],2]",
     "PostPitch(PostPitchResult { f0: [100.0, 101.5], affected_frames: 2, diagnostics: [] })"},
    {"post pitch affectedFrames 2.0", R"({"f0":[100],"affectedFrames":2.0})", empty_language},
    {"post pitch affectedFrames 1e2", R"({"f0":[100],"affectedFrames":1e2})", empty_language},
    {"post pitch affectedFrames -1", R"({"f0":[100],"affectedFrames":-1})", empty_language},
    {"post pitch affectedFrames beyond u32", R"({"f0":[100],"affectedFrames":4294967296})",
     empty_language},
    {"post pitch f0 rounded to f32, overflowing to inf",
     R"({"f0":[440.1,1e39,-1e39,0.1],"affectedFrames":4294967295})",
     "PostPitch(PostPitchResult { f0: [440.1, inf, -inf, 0.1], affected_frames: 4294967295, "
     "diagnostics: [] })"},
    {"post pitch with a diagnostic",
     R"({"f0":[],"affectedFrames":0,"diagnostics":[{"severity":"warning","code":"w",)"
     R"("message":"m","frame":3,"ownerId":null}]})",
     "PostPitch(PostPitchResult { f0: [], affected_frames: 0, diagnostics: [PluginDiagnostic { "
     "severity: Warning, code: \"w\", message: \"m\", owner_id: None, phone_id: None, "
     "frame: Some(3) }] })"},
    {"post pitch with a fatal diagnostic",
     R"({"f0":[],"affectedFrames":0,"diagnostics":[{"severity":"fatal","code":"w","message":"m"}]})",
     no_match},

    // Language results.
    {"empty object", "{}", empty_language},
    {"empty array", "[]", empty_language},
    {"null plan and empty edits", R"({"phonePlan":null,"timingEdits":[]})",
     "Language(LanguageResult { phone_plan: None, engine_score: None, timing_edits: Some([]), "
     "diagnostics: [] })"},
    {"plan and score sorted, the later repeated key winning",
     R"({"engineScore":{"rows":[{"z":1,"a":2}]},"phonePlan":{"b":1,"a":{"y":1,"x":2},"b":3},)"
     R"("timingEdits":[{"phoneId":"p","boundaryOffset100ns":-5}],)"
     R"("diagnostics":[["error","e","m","o","p"]]})",
     "Language(LanguageResult { phone_plan: Some({\"a\":{\"x\":2,\"y\":1},\"b\":3}), "
     "engine_score: Some({\"rows\":[{\"a\":2,\"z\":1}]}), timing_edits: "
     "Some([TimingEditWire { phone_id: \"p\", boundary_offset_100ns: -5 }]), diagnostics: "
     "[PluginDiagnostic { severity: Error, code: \"e\", message: \"m\", owner_id: Some(\"o\"), "
     "phone_id: Some(\"p\"), frame: None }] })"},
    {"language as an array", R"([{"b":1,"a":0},null,[["p",1]]])",
     "Language(LanguageResult { phone_plan: Some({\"a\":0,\"b\":1}), engine_score: None, "
     "timing_edits: Some([TimingEditWire { phone_id: \"p\", boundary_offset_100ns: 1 }]), "
     "diagnostics: [] })"},
    {"language as an array of four", R"([1,"s",null,[]])",
     "Language(LanguageResult { phone_plan: Some(1), engine_score: Some(\"s\"), "
     "timing_edits: None, diagnostics: [] })"},
    {"timing edit without offset", R"({"timingEdits":[{"phoneId":"p"}]})", no_match},
    {"timing edit offset as a float",
     R"({"timingEdits":[{"phoneId":"p","boundaryOffset100ns":1.0}]})", no_match},
    {"phone plan key twice", R"({"phonePlan":1,"phonePlan":2})", no_match},
    {"null diagnostics", R"({"diagnostics":null})", no_match},
    {"five elements", "[1,2,3,4,5]", no_match},
    {"a number", "5", no_match},
    {"a string", R"("x")", no_match},

    // Text around the value.
    {"white space around", " \t\r\n{}\n \r\t", empty_language},
    {"trailing characters", "{} x", "plugin response JSON: trailing characters at line 1 column 4"},
    {"trailing characters on a later line", "{}\n\n  ]",
     "plugin response JSON: trailing characters at line 3 column 3"},
    {"no match wins over trailing characters", "5 x", no_match},
    {"byte-order mark", "\xEF\xBB\xBF{}",
     "plugin response JSON: expected value at line 1 column 1"},
    {"empty text", "", "plugin response JSON: EOF while parsing a value at line 1 column 1"},
    {"syntax error", R"({"error":})", "plugin response JSON: expected value at line 1 column 10"},
};

class PluginResponseText : public ::testing::TestWithParam<Row> {};

// The full debug text is compared, so a row checks the chosen shape and the value of every printed
// field together.
TEST_P(PluginResponseText, ReadsTheFirstShapeThatFits) {
    EXPECT_EQ(read(GetParam().input), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Answers, PluginResponseText, ::testing::ValuesIn(rows),
                         [](const auto& info) { return testing::case_name(info.param.name); });

// The limit counts open brackets, so 127 levels pass and the 128th is refused. The last check
// compares only the first 50 characters, which is the message up to the position, so it does not
// depend on where parsing stopped.
TEST(PluginResponse, NestingDepthIsBounded) {
    // 127 levels read: a language answer in array form whose plan is the
    // 126 levels inside.
    EXPECT_EQ(read(nested(127)),
              "Language(LanguageResult { phone_plan: Some(" + nested(126) +
                  "), engine_score: None, timing_edits: None, diagnostics: [] })");
    // The column is that of the 128th opening bracket, so the error is raised on the way in,
    // before any closing bracket is read.
    EXPECT_EQ(read(nested(128)),
              "plugin response JSON: recursion limit exceeded at line 1 column 128");
    // A hundred thousand levels fail without exhausting the stack.
    EXPECT_EQ(read(std::string(100000, '[')).substr(0, 50),
              "plugin response JSON: recursion limit exceeded at ");
}

// The name postPitch counts when it stands in ops or capabilities, either of the plugin itself or
// of one of its members. The match is exact: other case, an underscore or a trailing space does
// not count, and neither does the name under extensions or a post_pitch stage.
TEST(PluginResponse, OffersPostPitch) {
    struct Case {
        // Keys to add after the four required ones, without a leading comma, since the loop puts
        // that in.
        std::string_view extra;
        bool offers;
    };
    // In the fourth case only the second member offers the operation, so a search that looked at
    // the first member alone would fail here.
    const Case cases[] = {
        {R"("ops":["plan","postPitch"])", true},
        {R"("capabilities":["postPitch"])", true},
        {R"("members":[{"id":"m","capabilities":["postPitch"]}])", true},
        {R"("members":[{"id":"m"},{"id":"n","ops":["postPitch"]}])", true},
        {R"("ops":["PostPitch","post_pitch","postPitch "])", false},
        {R"("members":[{"id":"m","extensions":["postPitch"]}])", false},
        {R"("stage":"post_pitch")", false},
    };
    for (const Case& c : cases) {
        // The view is copied into a string first because a std::string cannot be joined to a
        // string_view with +. The first case gives the four required keys followed by
        // "ops":["plan","postPitch"].
        const std::string text = "{" DESCRIBE_KEYS "," + std::string(c.extra) + "}";
        std::expected<PluginResponse, PluginProtocolError> r = parse_response(text);
        // Both halves are needed: a malformed extra key would not make parsing fail but would turn
        // the answer into a language result, and describe() would then have nothing to give. The
        // text is printed because the cases have no names, and a failure here ends the test
        // without running the remaining ones.
        ASSERT_TRUE(r && r->describe()) << text;
        EXPECT_EQ(r->describe()->offers_post_pitch(), c.offers) << text;
    }
}

}  // namespace
}  // namespace velmora::plugin
