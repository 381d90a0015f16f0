/*
 * Checks how the language records are read from JSON, down to the exact wording of each failure.
 * Every table entry names a record kind, an input text and the expected outcome. The input is
 * parsed to a generic value, read as that record and written back as compact text, so one string
 * comparison covers defaults, dropped keys, member order and number forms, or else the error
 * message. The macros hold JSON fragments that adjacent string literals join into whole inputs and
 * outputs.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <string>
#include <string_view>

#include "support.hpp"
#include "velmora/json/parse.hpp"
#include "velmora/language/json_form.hpp"

namespace velmora::language {
namespace {

// Reads `text` (parsed first, as a module's answer is) as the record named by
// `kind` and answers its compact text, or "error: " and the reading failure.
std::string reread_value(std::string_view kind, std::string_view text) {
    // Malformed JSON gets a prefix of its own, so a typing slip in a case's input is not mistaken
    // for a record that failed to read.
    auto value = json::parse(text);
    if (!value) {
        return "parse error: " + value.error().to_string();
    }
    // The pointer parameter exists to carry the type: callers pass a null pointer cast to the
    // wanted record, T is deduced from it, and it is never dereferenced.
    auto run = [&]<class T>(T*) -> std::string {
        auto record = from_json_value<T>(*value);
        if (!record) {
            return "error: " + record.error().to_string();
        }
        // Writing the record back exposes what reading did: a phone's weight of 1 returns as 1.0,
        // and a missing sourceCount returns as 1.
        return to_compact_json(*record);
    };
    // The array ["p","m","1"] is reported as length 4, not 3: the absent fourth element,
    // bundleHash, takes its default, and the fifth is the first that can't be filled.
    if (kind == "provenance")
        return run((ModuleProvenance*)nullptr);
    // The two ids at the end may be missing from an array as well as from an object, so three to
    // five elements read, while two fail for want of a message.
    if (kind == "diagnostic")
        return run((Diagnostic*)nullptr);
    // An object may leave out noteId, gapId and midi, but an array must hold all twelve elements:
    // one that stops after six fails at length 6, although the next element is the optional
    // noteId.
    if (kind == "row")
        return run((EngineRow*)nullptr);
    // Missing members are reported in declared order, so an empty object fails at `p`, which comes
    // before `a` to `j`. Any number of texts per group reads; group sizes are not part of reading.
    if (kind == "groups")
        return run((ContextGroups*)nullptr);
    // Reading checks shape, not meaning: a score with no rows and a kind of "k" reads here,
    // although EngineScore::validate() rejects an empty score.
    if (kind == "score")
        return run((EngineScore*)nullptr);
    // Both ends of the signed 64-bit range must read exactly; one above the top,
    // 9223372036854775808, fails instead of wrapping, and 5.0 fails although it is whole.
    if (kind == "edit")
        return run((TimingEdit*)nullptr);
    // A phone reads from an object alone, never from an array. Its undeclared keys are kept and
    // written after `note` in key order, so zeta before alpha comes back as alpha, zeta. A
    // sourceCount of 0 reads too; it is PhonePlan::validate() that refuses it.
    if (kind == "phone")
        return run((PlannedPhone*)nullptr);
    // Unlike a phone, a plan drops undeclared keys at its own level.
    if (kind == "plan")
        return run((PhonePlan*)nullptr);
    // A mistyped kind ends here, and the test fails on the comparison unless a case expects this
    // very text.
    return "unknown kind";
}

// Eleven empty groups in declared order, so the same fragment serves as input and as expected
// output.
#define G0 R"({"p":[],"a":[],"b":[],"c":[],"d":[],"e":[],"f":[],"g":[],"h":[],"i":[],"j":[]})"
// A run of members without the outer braces; each case supplies the braces and the commas between
// fragments.
#define ROW_HEAD \
    R"("rowId":"r","sourcePhoneId":"p","segmentIndex":0,"start100ns":0,"end100ns":1,"phoneme":"a")"
// Kept apart from the head so that a case can place noteId and gapId between the two, where the
// writer puts them.
#define ROW_TAIL R"("scoreStartTick":0,"scoreEndTick":1)"
// The row as an array by position: the first two nulls are noteId and gapId, the last is midi, and
// the twelfth element, contexts, is left off to provoke the length error.
#define ROW_ARRAY_11 R"(["r","p",0,0,1,"a",null,null,0,1,null])"
// Holds all six members in declared order, so it comes back from a read and write unchanged.
#define PROV \
    R"({"protocol":"velmora.language/v2","moduleId":"m","moduleVersion":"1","bundleHash":"h","selectedLanguage":"vi","route":["vi"]})"
// The weight is the integer 1 on purpose, to show that a float field accepts an integer.
#define PHONE_HEAD \
    R"("id":"x","ownerId":"n1","ownerKind":"note","phone":"a","role":"anchor","weight":1,"ghost":false,"vacuum":false)"
// The same members as PHONE_HEAD with the weight as it is written back, 1.0; the two must be
// changed together.
#define PHONE_HEAD_OUT \
    R"("id":"x","ownerId":"n1","ownerKind":"note","phone":"a","role":"anchor","weight":1.0,"ghost":false,"vacuum":false)"
// Stops just before sourceCount, so a case can omit it, set it to null or give a number, and the
// expected text can add the default of 1.
#define PHONE_TIMES R"("start100ns":0,"end100ns":10,"sourceIndex":0)"
// metadata and note may be null but not missing: dropping either one from an input gives a missing
// field error.
#define PHONE_TAIL R"("tone":0,"vowelSign":0,"metadata":null,"note":null)"

// The pointers refer to string literals, which live as long as the program, so a case owns nothing
// and copies cheaply.
struct ReadCase {
    // Must be one of the names that reread_value compares against.
    const char* kind;
    const char* input;
    const char* expected;  // the compact text written back, or "error: ..."
};

// GoogleTest finds this function by argument-dependent lookup, so it has to stay in the namespace
// of ReadCase; without it, a failing parameter would be shown as raw bytes.
void PrintTo(const ReadCase& c, std::ostream* os) {
    *os << c.kind << " " << c.input;
}

// Holds no state; it ties the parameter type to the suite. Tests are numbered by table position,
// so a case inserted in the middle renumbers those after it.
class LanguageRecordsJsonRead : public ::testing::TestWithParam<ReadCase> {};

// Runs once per entry of read_cases, through the instantiation at the end.
TEST_P(LanguageRecordsJsonRead, ReadsOrFailsExactly) {
    const ReadCase& c = GetParam();
    // Compares the whole string, so a change in an error's wording or in the order of members
    // fails the case.
    EXPECT_EQ(reread_value(c.kind, c.input), c.expected) << c.input;
}

// clang-format off
const ReadCase read_cases[] = {
    // Provenance: bundleHash defaults to "", everything else required.
    {"provenance", R"({"protocol":"p","moduleId":"m","moduleVersion":"1","selectedLanguage":"vi","route":[]})",
     R"({"protocol":"p","moduleId":"m","moduleVersion":"1","bundleHash":"","selectedLanguage":"vi","route":[]})"},
    {"provenance", R"({"protocol":"p","moduleId":"m","moduleVersion":"1","selectedLanguage":"vi"})",
     "error: missing field `route`"},
    {"provenance", R"({"protocol":"p","moduleVersion":"1","selectedLanguage":"vi"})",
     "error: missing field `moduleId`"},
    {"provenance", R"({"protocol":"p","moduleId":"m","moduleVersion":"1","selectedLanguage":"vi","route":["a","b"],"extra":{"x":[1]}})",
     R"({"protocol":"p","moduleId":"m","moduleVersion":"1","bundleHash":"","selectedLanguage":"vi","route":["a","b"]})"},
    {"provenance", R"(["p","m","1"])",
     "error: invalid length 4, expected struct ModuleProvenance with 6 elements"},
    {"provenance", R"(["p","m","1","h","vi",[]])",
     R"({"protocol":"p","moduleId":"m","moduleVersion":"1","bundleHash":"h","selectedLanguage":"vi","route":[]})"},
    {"provenance", R"(["p","m","1","h","vi",[],7])",
     "error: invalid length 7, expected fewer elements in array"},
    {"provenance", R"("vi")",
     "error: invalid type: string \"vi\", expected struct ModuleProvenance"},
    {"provenance", R"({"protocol":"p","moduleId":"m","moduleVersion":"1","selectedLanguage":"vi","route":"vi"})",
     "error: invalid type: string \"vi\", expected a sequence"},
    {"provenance", R"({"protocol":"p","moduleId":"m","moduleVersion":"1","selectedLanguage":"vi","route":[1]})",
     "error: invalid type: integer `1`, expected a string"},

    // Diagnostic: ids absent when missing or null; lower-case severities only.
    {"diagnostic", R"({"severity":"warning","code":"c","message":"m","ownerId":null})",
     R"({"severity":"warning","code":"c","message":"m"})"},
    {"diagnostic", R"({"severity":"error","code":"c","message":"m","phoneId":""})",
     R"({"severity":"error","code":"c","message":"m","phoneId":""})"},
    {"diagnostic", R"({"severity":"Warning","code":"c","message":"m"})",
     "error: unknown variant `Warning`, expected one of `info`, `warning`, `error`"},
    {"diagnostic", R"({"code":"c","message":"m"})", "error: missing field `severity`"},
    {"diagnostic", R"(["info","c","m"])", R"({"severity":"info","code":"c","message":"m"})"},
    {"diagnostic", R"(["info","c","m",null,"p1"])",
     R"({"severity":"info","code":"c","message":"m","phoneId":"p1"})"},
    {"diagnostic", R"(["info","c"])",
     "error: invalid length 2, expected struct Diagnostic with 5 elements"},
    {"diagnostic", R"(["info","c","m",null,null,null])",
     "error: invalid length 6, expected fewer elements in array"},
    {"diagnostic", "7", "error: invalid type: integer `7`, expected struct Diagnostic"},

    // Engine row: the optionals read as none and midi is written back as null.
    {"row", "{" ROW_HEAD "," ROW_TAIL ",\"contexts\":" G0 "}",
     "{" ROW_HEAD "," ROW_TAIL ",\"midi\":null,\"contexts\":" G0 "}"},
    {"row", "{" ROW_HEAD ",\"noteId\":null,\"gapId\":\"g\"," ROW_TAIL ",\"midi\":255,\"contexts\":" G0 "}",
     "{" ROW_HEAD ",\"gapId\":\"g\"," ROW_TAIL ",\"midi\":255,\"contexts\":" G0 "}"},
    {"row", "{" ROW_HEAD "," ROW_TAIL ",\"midi\":256,\"contexts\":" G0 "}",
     "error: invalid value: integer `256`, expected u8"},
    {"row", "{" ROW_HEAD "," ROW_TAIL ",\"midi\":-1,\"contexts\":" G0 "}",
     "error: invalid value: integer `-1`, expected u8"},
    {"row", "{" ROW_HEAD "," ROW_TAIL ",\"midi\":60.0,\"contexts\":" G0 "}",
     "error: invalid type: floating point `60.0`, expected u8"},
    {"row", "{" ROW_HEAD ",\"contexts\":" G0 "}", "error: missing field `scoreStartTick`"},
    {"row", R"({"sourcePhoneId":"p"})", "error: missing field `rowId`"},
    {"row", "{" ROW_HEAD "," ROW_TAIL R"(,"contexts":{}})", "error: missing field `p`"},
    {"row", "{" ROW_HEAD "," ROW_TAIL ",\"contexts\":" G0 ",\"segmentIndex\":4294967296}",
     "error: invalid value: integer `4294967296`, expected u32"},
    {"row", ROW_ARRAY_11, "error: invalid length 11, expected struct EngineRow with 12 elements"},
    {"row", R"(["r","p",0,0,1,"a"])", "error: invalid length 6, expected struct EngineRow with 12 elements"},
    {"row", R"(["r","p",0,0,1,"a",null,null,0,1,null,[[],[],[],[],[],[],[],[],[],[],[]]])",
     "{" ROW_HEAD "," ROW_TAIL ",\"midi\":null,\"contexts\":" G0 "}"},
    {"row", R"(["r","p",0,0,1,"a",null,null,0,1,null,[[],[],[],[],[],[],[],[],[],[],[]],0])",
     "error: invalid length 13, expected fewer elements in array"},
    {"row", "{" ROW_HEAD "," ROW_TAIL ",\"unknown\":{\"deep\":[[1]]},\"contexts\":" G0 "}",
     "{" ROW_HEAD "," ROW_TAIL ",\"midi\":null,\"contexts\":" G0 "}"},

    // Context groups: single lower-case letters; any number of texts.
    {"groups", R"({"P":["x"],"a":[],"b":[],"c":[],"d":[],"e":[],"f":[],"g":[],"h":[],"i":[],"j":[]})",
     "error: missing field `p`"},
    {"groups", R"({"p":["","x"],"k":["y"],"a":[],"b":[],"c":[],"d":[],"e":[],"f":[],"g":[],"h":[],"i":[],"j":["1","2","3","4"]})",
     R"({"p":["","x"],"a":[],"b":[],"c":[],"d":[],"e":[],"f":[],"g":[],"h":[],"i":[],"j":["1","2","3","4"]})"},
    {"groups", R"({"p":[1],"a":[],"b":[],"c":[],"d":[],"e":[],"f":[],"g":[],"h":[],"i":[],"j":[]})",
     "error: invalid type: integer `1`, expected a string"},
    {"groups", R"({"p":"x","a":[],"b":[],"c":[],"d":[],"e":[],"f":[],"g":[],"h":[],"i":[],"j":[]})",
     "error: invalid type: string \"x\", expected a sequence"},
    {"groups", "[[],[],[],[],[],[],[],[],[],[]]",
     "error: invalid length 10, expected struct ContextGroups with 11 elements"},
    {"groups", "[[],[],[],[],[],[],[],[],[],[],[],[]]",
     "error: invalid length 12, expected fewer elements in array"},
    {"groups", "null", "error: invalid type: null, expected struct ContextGroups"},

    // Engine score: all six required, empty lists allowed.
    {"score", R"({"kind":"k","protocol":"p","trackId":"t","rows":[],"diagnostics":[],"provenance":)" PROV "}",
     R"({"kind":"k","protocol":"p","trackId":"t","rows":[],"diagnostics":[],"provenance":)" PROV "}"},
    {"score", R"({"protocol":"p","trackId":"t","diagnostics":[],"provenance":)" PROV "}",
     "error: missing field `kind`"},
    {"score", R"({"kind":"k","protocol":"p","trackId":"t","rows":[],"diagnostics":[]})",
     "error: missing field `provenance`"},
    {"score", R"(["k","p","t",[],[],)" PROV "]",
     R"({"kind":"k","protocol":"p","trackId":"t","rows":[],"diagnostics":[],"provenance":)" PROV "}"},
    {"score", R"(["k","p","t",[],[]])", "error: invalid length 5, expected struct EngineScore with 6 elements"},
    {"score", R"("score")", "error: invalid type: string \"score\", expected struct EngineScore"},
    {"score", R"({"kind":"k","protocol":"p","trackId":"t","rows":{},"diagnostics":[],"provenance":)" PROV "}",
     "error: invalid type: map, expected a sequence"},

    // Timing edit: the full signed 64-bit range, integers only.
    {"edit", R"({"phoneId":"p1","boundaryOffset100ns":9223372036854775807})",
     R"({"phoneId":"p1","boundaryOffset100ns":9223372036854775807})"},
    {"edit", R"({"phoneId":"p1","boundaryOffset100ns":-9223372036854775808})",
     R"({"phoneId":"p1","boundaryOffset100ns":-9223372036854775808})"},
    {"edit", R"({"phoneId":"p1","boundaryOffset100ns":9223372036854775808})",
     "error: invalid value: integer `9223372036854775808`, expected i64"},
    {"edit", R"({"phoneId":"p1","boundaryOffset100ns":5.0})",
     "error: invalid type: floating point `5.0`, expected i64"},
    {"edit", R"({"boundaryOffset100ns":0})", "error: missing field `phoneId`"},
    {"edit", R"({"phoneId":"p1"})", "error: missing field `boundaryOffset100ns`"},
    {"edit", R"(["p1",-3])", R"({"phoneId":"p1","boundaryOffset100ns":-3})"},
    {"edit", R"(["p1"])", "error: invalid length 1, expected struct TimingEdit with 2 elements"},
    {"edit", R"(true)", "error: invalid type: boolean `true`, expected struct TimingEdit"},

    // Planned phone: the three defaults, null only where a value may be absent.
    {"phone", "{" PHONE_HEAD "," PHONE_TIMES "," PHONE_TAIL "}",
     "{" PHONE_HEAD_OUT "," PHONE_TIMES ",\"sourceCount\":1," PHONE_TAIL "}"},
    {"phone", "{" PHONE_HEAD ",\"velocity\":null," PHONE_TIMES "," PHONE_TAIL "}",
     "{" PHONE_HEAD_OUT "," PHONE_TIMES ",\"sourceCount\":1," PHONE_TAIL "}"},
    {"phone", "{" PHONE_HEAD ",\"velocity\":0," PHONE_TIMES ",\"sourceCount\":0," PHONE_TAIL "}",
     "{" PHONE_HEAD_OUT ",\"velocity\":0.0," PHONE_TIMES ",\"sourceCount\":0," PHONE_TAIL "}"},
    {"phone", "{" PHONE_HEAD ",\"sourceNoteIds\":null," PHONE_TIMES "," PHONE_TAIL "}",
     "error: invalid type: null, expected a sequence"},
    {"phone", "{" PHONE_HEAD ",\"sourceCount\":null," PHONE_TIMES "," PHONE_TAIL "}",
     "error: invalid type: null, expected u32"},
    {"phone", "{" PHONE_HEAD "," PHONE_TIMES ",\"zeta\":[1,{\"b\":2,\"a\":1}],\"alpha\":\"x\"," PHONE_TAIL "}",
     "{" PHONE_HEAD_OUT "," PHONE_TIMES ",\"sourceCount\":1," PHONE_TAIL R"(,"alpha":"x","zeta":[1,{"a":1,"b":2}]})"},
    {"phone", R"({"id":"x","OwnerId":"n1","ownerKind":"note","phone":"a","role":"anchor","weight":1,"ghost":false,"vacuum":false,)" PHONE_TIMES "," PHONE_TAIL "}",
     "error: missing field `ownerId`"},
    {"phone", R"({"id":"x","ownerId":"n1","ownerKind":"Note","phone":"a","role":"anchor","weight":1,"ghost":false,"vacuum":false,)" PHONE_TIMES "," PHONE_TAIL "}",
     "error: unknown variant `Note`, expected `note` or `gap`"},
    {"phone", R"({"id":"x","ownerId":"n1","ownerKind":"note","phone":"a","role":"lead","weight":1,"ghost":false,"vacuum":false,)" PHONE_TIMES "," PHONE_TAIL "}",
     "error: unknown variant `lead`, expected one of `pre`, `anchor`, `tail`, `breath`"},
    {"phone", "{" PHONE_HEAD "," PHONE_TIMES R"(,"tone":0,"vowelSign":0,"metadata":null})",
     "error: missing field `note`"},
    {"phone", "{" PHONE_HEAD "," PHONE_TIMES R"(,"tone":0,"vowelSign":0,"note":null})",
     "error: missing field `metadata`"},
    {"phone", R"({"id":"x","ownerId":"n1","ownerKind":"note","phone":"a","role":"anchor","weight":"1","ghost":false,"vacuum":false,)" PHONE_TIMES "," PHONE_TAIL "}",
     "error: invalid type: string \"1\", expected f64"},
    {"phone", "{" PHONE_HEAD R"(,"start100ns":0,"end100ns":10,"sourceIndex":0,"tone":2147483648,"vowelSign":0,"metadata":null,"note":null})",
     "error: invalid value: integer `2147483648`, expected i32"},
    {"phone", R"(["x","n1"])", "error: invalid type: sequence, expected struct PlannedPhone"},

    // Phone plan: an undeclared top-level key is dropped; a 6-array reads.
    {"plan", R"({"protocol":"p","trackSchema":"s","trackId":"t","phones":[],"diagnostics":[],"provenance":)" PROV R"(,"later":1})",
     R"({"protocol":"p","trackSchema":"s","trackId":"t","phones":[],"diagnostics":[],"provenance":)" PROV "}"},
    {"plan", R"(["p","s","t",[],[],)" PROV "]",
     R"({"protocol":"p","trackSchema":"s","trackId":"t","phones":[],"diagnostics":[],"provenance":)" PROV "}"},
    {"plan", R"(["p","s","t",[],[]])", "error: invalid length 5, expected struct PhonePlan with 6 elements"},
    {"plan", R"("plan")", "error: invalid type: string \"plan\", expected struct PhonePlan"},
    {"plan", R"({"protocol":"p","trackSchema":"s","trackId":"t","phones":[7],"diagnostics":[],"provenance":)" PROV "}",
     "error: invalid type: integer `7`, expected struct PlannedPhone"},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Cases, LanguageRecordsJsonRead, ::testing::ValuesIn(read_cases));

}  // namespace
}  // namespace velmora::language
