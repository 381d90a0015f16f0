/*
 * Checks how lists of tempo points and timing edits are read from JSON text and written back in
 * compact form. A table drives the tempo cases: each input is read, and the result, good or bad,
 * is turned into one string and compared with the row's expected text. The timing edits go through
 * one plain test that reads, compares, writes and then tries two inputs that must fail. Failure
 * texts are compared whole, so a change in wording or in the reported column breaks a case.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "velmora/language/json_form.hpp"

namespace velmora::language {
namespace {

// The score document's JSON lists, read from text: positions in the
// failures, repeated keys refused.

struct TextCase {
    const char* input;
    // Either the list written back as compact JSON, or "error: " and the full failure text. For
    // [[0]] that text ends in column 4, the inner closing bracket, where the second element was
    // due.
    const char* expected;
};

// GoogleTest calls this to show a failing row by its JSON input; without it the struct would be
// dumped as raw bytes.
void PrintTo(const TextCase& c, std::ostream* os) {
    *os << c.input;
}

class LanguageRecordsTempoMapJson : public ::testing::TestWithParam<TextCase> {};

TEST_P(LanguageRecordsTempoMapJson, ReadsOrFailsExactly) {
    auto list = from_json_text<std::vector<TempoPoint>>(GetParam().input);
    std::string got;
    if (!list) {
        got = "error: " + list.error().to_string();
    } else {
        std::string out;
        // The loop adds no commas itself, so the two-point row also checks that the writer calls
        // supply them.
        json::CompactWriter w(out);
        w.begin_array();
        for (const TempoPoint& p : *list) {
            write_compact(w, p);
        }
        w.end_array();
        got = out;
    }
    EXPECT_EQ(got, GetParam().expected);
}

// clang-format off
const TextCase tempo_cases[] = {
    {R"([{"tick":0,"bpm":120},{"bpm":90.5,"tick":480,"ramp":{"x":[1]}}])",
     R"([{"tick":0,"bpm":120.0},{"tick":480,"bpm":90.5}])"},
    {R"([[0,120.5]])", R"([{"tick":0,"bpm":120.5}])"},
    {R"([])", R"([])"},
    {R"([[0]])", "error: invalid length 1, expected struct TempoPoint with 2 elements at line 1 column 4"},
    {R"([[0,1,2]])", "error: trailing characters at line 1 column 7"},
    {R"(["x"])", "error: invalid type: string \"x\", expected struct TempoPoint at line 1 column 4"},
    {R"([{"tick":1.0,"bpm":1}])", "error: invalid type: floating point `1.0`, expected u32 at line 1 column 12"},
    {R"([{"tick":4294967295,"bpm":1}])", R"([{"tick":4294967295,"bpm":1.0}])"},
    {R"([{"tick":4294967296,"bpm":1}])", "error: invalid value: integer `4294967296`, expected u32 at line 1 column 19"},
    {R"([{"tick":-1,"bpm":1}])", "error: invalid value: integer `-1`, expected u32 at line 1 column 11"},
    {R"([{"tick":0}])", "error: missing field `bpm` at line 1 column 11"},
    {R"([{"bpm":1}])", "error: missing field `tick` at line 1 column 10"},
    {R"([{"tick":0,"bpm":1,"tick":0}])", "error: duplicate field `tick` at line 1 column 26"},
    {R"([{"tick":0,"bpm":"fast"}])", "error: invalid type: string \"fast\", expected f64 at line 1 column 23"},
    {R"({"tick":0,"bpm":1})", "error: invalid type: map, expected a sequence at line 1 column 1"},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Cases, LanguageRecordsTempoMapJson, ::testing::ValuesIn(tempo_cases));

TEST(LanguageRecordsTimingEditsJson, ReadsListsFromText) {
    auto edits = from_json_text<std::vector<TimingEdit>>(
        R"([{"phoneId":"p1","boundaryOffset100ns":-250000,"note":"x"},["p2",0]])");
    ASSERT_TRUE(edits) << edits.error().to_string();
    // An object and a two-element array are both accepted as an edit, and the unknown key `note`
    // is dropped.
    EXPECT_EQ(*edits, (std::vector<TimingEdit>{{"p1", -250000}, {"p2", 0}}));
    EXPECT_EQ(
        to_compact_json(*edits),
        R"([{"phoneId":"p1","boundaryOffset100ns":-250000},{"phoneId":"p2","boundaryOffset100ns":0}])");
    EXPECT_EQ(to_compact_json(std::vector<TimingEdit>{}), "[]");

    auto twice = from_json_text<std::vector<TimingEdit>>(
        R"([{"phoneId":"p1","boundaryOffset100ns":1,"phoneId":"p1"}])");
    ASSERT_FALSE(twice);
    // Column 51 is the colon after the second `phoneId`, so the position points at the repeated
    // key and not at its value.
    EXPECT_EQ(twice.error().to_string(), "duplicate field `phoneId` at line 1 column 51");

    auto fraction = from_json_text<std::vector<TimingEdit>>(R"([["p1",1.5]])");
    ASSERT_FALSE(fraction);
    EXPECT_EQ(fraction.error().to_string(),
              "invalid type: floating point `1.5`, expected i64 at line 1 column 10");
}

}  // namespace
}  // namespace velmora::language
