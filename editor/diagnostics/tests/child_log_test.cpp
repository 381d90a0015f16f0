/*
 * Checks how log lines are parsed, through a table of lines with the expected message, target and
 * level, and tests the two text helpers on their own. Each table row becomes a separately named
 * test, so a failure points at the case and not just at the table.
 */
#include "velmora/diagnostics/child_log.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace velmora::diagnostics {
namespace {

using base::LogLevel;

struct Case {
    // Becomes part of the test's name, so it must be unique in the table and hold only letters,
    // digits and underscores.
    std::string name;
    std::string line;
    ParsedLogLine expected;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Case.
// It prints the name in place of the row's contents.
void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

class ChildLog : public testing::TestWithParam<Case> {};

TEST_P(ChildLog, ParsesTheLine) {
    const Case& c = GetParam();
    // Compares the whole result at once; the raw line is added to the failure text.
    EXPECT_EQ(parse_child_log(c.line), c.expected) << c.line;
}

// Joined to the other pieces at run time, because a hex escape in a literal takes in every hex
// digit after it: "\x07" written directly before "after" would read the 'a' as part of the number.
const std::string kEsc = "\x1b";
const std::string kIpc = "quorvantel::studio::ipc";

// Several rows pin down an order or a boundary. ExtrasSortedByKey gives frames before device and
// expects them swapped. WrongTypeIsPlain and TrailingTextIsPlain look like JSON but must be kept
// whole, with the level found by word search. PlainCommandEndedByBel hides "warn" in a title and
// expects Info, which holds only if stripping comes before the search. The rows without message or
// extras expect the raw line back, yet with the level from the JSON.
INSTANTIATE_TEST_SUITE_P(
    Lines, ChildLog,
    testing::Values(
        Case{"ExtrasSortedByKey",
             R"({"timestamp":"t","level":"warn","target":"quorvantel::studio::ipc",)"
             R"("fields":{"message":"loaded","frames":120,"device":"cpu"}})",
             {"loaded device=cpu frames=120", kIpc, LogLevel::Warn}},
        Case{"ExtrasAlone",
             R"({"level":"INFO","fields":{"elapsed_ms":12}})",
             {"elapsed_ms=12", std::nullopt, LogLevel::Info}},
        Case{"NoFieldsGivesTheWholeLine",
             R"({"level":"ERROR","target":"ort"})",
             {R"({"level":"ERROR","target":"ort"})", "ort", LogLevel::Error}},
        Case{"NumberMessage", R"({"fields":{"message":5}})", {"5", std::nullopt, LogLevel::Info}},
        Case{"ObjectMessage",
             R"({"fields":{"message":{"b":[1,true],"a":null}}})",
             {R"({"a":null,"b":[1,true]})", std::nullopt, LogLevel::Info}},
        Case{
            "ArrayForm", R"( ["debug", "x::y", {"message":"m"}] )", {"m", "x::y", LogLevel::Debug}},
        Case{"NullsAccepted",
             R"({"level":null,"target":null,"fields":{"message":"m"}})",
             {"m", std::nullopt, LogLevel::Info}},
        Case{"WarningIsWarn",
             R"({"level":"WARNING","fields":{"message":"m"}})",
             {"m", std::nullopt, LogLevel::Warn}},
        Case{"UnknownLevelIsInfo",
             R"({"level":"notice","fields":{"message":"m"}})",
             {"m", std::nullopt, LogLevel::Info}},
        Case{"TraceLevel",
             R"({"level":"trace","fields":{"message":"m"}})",
             {"m", std::nullopt, LogLevel::Trace}},
        Case{"EmptyTargetIsAbsent",
             R"({"level":"info","target":"","fields":{"message":"m"}})",
             {"m", std::nullopt, LogLevel::Info}},
        Case{"WrongTypeIsPlain",
             R"({"level":5,"fields":{"message":"error here"}})",
             {R"({"level":5,"fields":{"message":"error here"}})", std::nullopt, LogLevel::Error}},
        Case{"TrailingTextIsPlain",
             R"({"fields":{"message":"m"}} warn)",
             {R"({"fields":{"message":"m"}} warn)", std::nullopt, LogLevel::Warn}},
        Case{"PlainWarningIgnoresCase",
             "a warning here",
             {"a warning here", std::nullopt, LogLevel::Warn}},
        Case{"PlainErrorBeforeWarn",
             "warn: then error",
             {"warn: then error", std::nullopt, LogLevel::Error}},
        Case{"PlainDebugAndTrace",
             "trace of debug",
             {"trace of debug", std::nullopt, LogLevel::Debug}},
        Case{"PlainDefault", "hello", {"hello", std::nullopt, LogLevel::Info}},
        Case{"PlainColoured",
             kEsc + "[1;31mred words" + kEsc + "[0m done",
             {"red words done", std::nullopt, LogLevel::Info}},
        Case{"PlainCommandEndedByBel",
             "before " + kEsc + "]0;a warn title\x07" + "after",
             {"before after", std::nullopt, LogLevel::Info}},
        Case{"PlainCommandEndedByEscBackslash",
             "x " + kEsc + "]8;;https://example.invalid" + kEsc + "\\y error",
             {"x y error", std::nullopt, LogLevel::Error}},
        Case{"EmptyMessageAndNoExtrasGiveTheWholeLine",
             R"({"level":"warn","fields":{"message":""}})",
             {R"({"level":"warn","fields":{"message":""}})", std::nullopt, LogLevel::Warn}}),
    [](const testing::TestParamInfo<Case>& info) { return info.param.name; });

TEST(StripAnsi, RemovesEverySequenceKind) {
    struct Strip {
        std::string text;
        std::string expected;
    };
    // The fourth row has an ESC inside a command that is followed by 'y', not a backslash, so the
    // command must run on to the BEL. The sixth never finishes its sequence and loses everything
    // from the ESC on. The last checks that multi-byte characters survive a filter that works byte
    // by byte.
    const std::vector<Strip> cases = {
        {kEsc + "[32mgreen" + kEsc + "[0m", "green"},
        {"a" + kEsc + "]0;title\x07" + "b", "ab"},
        {"a" + kEsc + "]8;;link" + kEsc + "\\b", "ab"},
        {"a" + kEsc + "]x" + kEsc + "yz\x07" + "b", "ab"},
        {"a" + kEsc + "Mb", "ab"},
        {"open " + kEsc + "[12", "open "},
        {"tiếng Việt", "tiếng Việt"},
    };
    for (const Strip& c : cases) {
        EXPECT_EQ(strip_ansi(c.text), c.expected);
    }
}

TEST(DisplayField, StringsWithoutQuotesOthersCompact) {
    // The inner quotes come back unescaped, which compact JSON would not do.
    EXPECT_EQ(display_field(json::Value("a \"q\"")), "a \"q\"");
    EXPECT_EQ(display_field(json::Value(1.5)), "1.5");
    EXPECT_EQ(display_field(json::Value(false)), "false");
    EXPECT_EQ(display_field(json::Value(nullptr)), "null");
    // Inside an array a string keeps its quotes, since only a string at the top level is shown
    // bare.
    EXPECT_EQ(display_field(json::Value(json::Array{1, "x"})), R"([1,"x"])");
}

}  // namespace
}  // namespace velmora::diagnostics
