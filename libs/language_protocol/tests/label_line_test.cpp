/*
 * Checks how ContextGroups::serialize joins eleven groups of strings into one line: the p values
 * come first without a marker, the others follow behind markers such as "/A:" and "/J:". A full
 * set of groups is compared with a golden file. The table cases then change a fresh full set,
 * serialize it and check the line, mostly against the same file. A last test runs the fixture
 * score's rows through the same method.
 */
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>

#include "support.hpp"
#include "velmora/language/score.hpp"

namespace velmora::language {
namespace {

// Every group with exactly its number of values, all 118 distinct: "p1" to
// "p16", "a1" to "a5", ... "j1" to "j3".
ContextGroups full_groups() {
    ContextGroups g;
    std::vector<std::string>* groups[] = {&g.p, &g.a, &g.b, &g.c, &g.d, &g.e,
                                          &g.f, &g.g, &g.h, &g.i, &g.j};
    // The letters stand in the same order as the pointers above and must match the order of
    // kContextGroupSizes. For k = 0 the inner loop fills p with "p1" up to "p16".
    const char* names = "pabcdefghij";
    for (std::size_t k = 0; k < 11; ++k) {
        for (std::size_t v = 1; v <= kContextGroupSizes[k]; ++v) {
            groups[k]->push_back(names[k] + std::to_string(v));
        }
    }
    return g;
}

TEST(LabelLine, FullGroupsGiveTheGoldenLine) {
    const ContextGroups groups = full_groups();
    ASSERT_TRUE(groups.validate());
    const std::string golden = testing::read_data_file("label_line.txt");
    ASSERT_FALSE(golden.empty());
    EXPECT_EQ(groups.serialize(), golden);
    // These three checks look at the golden file itself, so a file regenerated from wrong output
    // would not pass just because it equals the serialized line.
    EXPECT_TRUE(golden.starts_with("p1@p2^"));
    EXPECT_NE(golden.find("p16/A:a1-"), std::string::npos);
    EXPECT_TRUE(golden.ends_with("/J:j1~j2@j3"));
}

struct LineCase {
    const char* name;
    // Changes the groups in place before they are serialized.
    std::function<void(ContextGroups&)> mutate;  // applied to full groups
    std::function<void(const std::string& line)> check;
};

void PrintTo(const LineCase& c, std::ostream* os) {
    *os << c.name;
}

// The table's lambdas call this only when a case runs, so building the static table does not read
// the file.
std::string golden() {
    return testing::read_data_file("label_line.txt");
}

const LineCase line_cases[] = {
    {"all groups empty", [](ContextGroups& g) { g = ContextGroups{}; },
     [](const std::string& line) { EXPECT_EQ(line, ""); }},
    {"p empty", [](ContextGroups& g) { g.p.clear(); },
     [](const std::string& line) { EXPECT_EQ(line, golden().substr(golden().find("/A:"))); }},
    {"one p value", [](ContextGroups& g) { g.p = {"k"}; },
     [](const std::string& line) { EXPECT_EQ(line, "k" + golden().substr(golden().find("/A:"))); }},
    {"j with 4 values", [](ContextGroups& g) { g.j.push_back("j4"); },
     [](const std::string& line) { EXPECT_EQ(line, golden()); }},
    {"g with 1 value", [](ContextGroups& g) { g.g = {"g1"}; },
     [](const std::string& line) {
         // A separator stands only between two values that are present, so a single g value is
         // followed directly by the next marker.
         EXPECT_NE(line.find("f9/G:g1/H:h1_h2"), std::string::npos) << line;
         EXPECT_EQ(line.size(), golden().size() - 3);  // "_g2" left out
     }},
    {"c empty between full b and d", [](ContextGroups& g) { g.c.clear(); },
     [](const std::string& line) {
         EXPECT_NE(line.find("b4|b5/D:d1!"), std::string::npos) << line;
         // An empty group loses its marker as well as its values.
         EXPECT_EQ(line.find("/C:"), std::string::npos);
     }},
    {"values holding separators and markers",
     [](ContextGroups& g) {
         // Values are written without escaping. "/E:" as the first e value gives "/E:/E:]", and
         // "-" between two "-" separators gives "a1---a3".
         g.e[0] = "/E:";
         g.a[1] = "-";
         g.j[2] = "\\n\"";
     },
     [](const std::string& line) {
         EXPECT_NE(line.find("/A:a1---a3@"), std::string::npos) << line;
         EXPECT_NE(line.find("/E:/E:]e2^"), std::string::npos) << line;
         EXPECT_TRUE(line.ends_with("~j2@\\n\"")) << line;
     }},
    {"empty values keep their separators",
     [](ContextGroups& g) {
         g = ContextGroups{};
         // Sixteen empty strings still give fifteen separators, and two empty h values give one.
         // An empty value therefore differs from a missing one.
         g.p.assign(16, "");
         g.h.assign(2, "");
     },
     [](const std::string& line) { EXPECT_EQ(line, "@^-+=_%^_~-![$]/H:_"); }},
    {"surplus values in every group",
     [](ContextGroups& g) {
         // Looping over pointers lets push_back reach the real groups. Each then holds one value
         // more than its size, and the extra one must not appear in the line.
         for (auto* list : {&g.p, &g.a, &g.b, &g.c, &g.d, &g.e, &g.f, &g.g, &g.h, &g.i, &g.j}) {
             list->push_back("surplus");
         }
     },
     [](const std::string& line) { EXPECT_EQ(line, golden()); }},
    {"short groups write only their values",
     [](ContextGroups& g) {
         g = ContextGroups{};
         g.p = {"x", "y"};
         g.e = {"e1", "e2", "e3"};
         g.j = {"j1"};
     },
     [](const std::string& line) { EXPECT_EQ(line, "x@y/E:e1]e2^e3/J:j1"); }},
};

class LabelLineCases : public ::testing::TestWithParam<LineCase> {};

TEST_P(LabelLineCases, WritesWhatTheGroupsHold) {
    const LineCase& c = GetParam();
    ContextGroups groups = full_groups();
    c.mutate(groups);
    // Copied after the change, so the last check shows that surplus values are skipped in the
    // output and not removed from the groups.
    const ContextGroups before = groups;
    c.check(groups.serialize());
    EXPECT_EQ(groups, before);
}

INSTANTIATE_TEST_SUITE_P(LabelLine, LabelLineCases, ::testing::ValuesIn(line_cases));

TEST(LabelLine, FixtureRowsGiveOneLineEach) {
    for (const EngineRow& row : testing::fixture_score().rows) {
        const std::string line = row.contexts.serialize();
        EXPECT_EQ(line.find('\n'), std::string::npos);
        EXPECT_NE(line.find("/A:"), std::string::npos);
        // The third j value is the last thing on a full line; each fixture row must have at least
        // three j values for this index.
        EXPECT_TRUE(line.ends_with(row.contexts.j[2]));
    }
}

}  // namespace
}  // namespace velmora::language
