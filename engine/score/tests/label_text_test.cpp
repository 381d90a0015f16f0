/*
 * Checks the parser of label text: which texts it accepts, what each label then holds, and the
 * exact message for the first failure in the others. One table holds both kinds of case, and a
 * non-empty failure string marks a text that must be refused. Accepted texts are compared label by
 * label and then parsed a second time with CRLF line ends, which must give an equal score.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "quorvantel/score/phone_table.hpp"
#include "quorvantel/score/score.hpp"

namespace {

using quorvantel::score::Label;
using quorvantel::score::Note;
using quorvantel::score::Score;

// What a parsed label must carry.
struct Expected {
    // Compared with the phone table entry that the label's index points to, so case matters: N and
    // n are different phonemes.
    std::string phoneme;
    // A field of "xx" gives the unspecified note, which is a valid result and not a failure.
    Note note;
    // Times may be negative and reach the ends of the signed 64-bit range, so INT64_MIN is a valid
    // start.
    std::int64_t start;
    std::int64_t end;
    // The position among labels that share a start, counted from 0: in the three-line example k
    // has 0, a has 1, and i, which starts later, has 0 again.
    std::uint8_t onset;
    // The default lets a row omit the context; an empty string then skips that comparison.
    std::string context = {};  // checked when given
};

struct LabCase {
    const char* name;
    std::string text;
    // The line number after the source counts from 1 and includes blank lines. Errors about the
    // text as a whole, such as an empty label or a score that is too long, name the source alone.
    std::string failure;  // display text; empty when the text parses
    std::vector<Expected> labels;
    // The name that the parser puts in front of its messages; the default suits rows that do not
    // test the name itself.
    std::string source = "input";
};

void PrintTo(const LabCase& c, std::ostream* os) {
    *os << c.name;
}

std::string sharing_a_start(int count) {
    std::string text;
    for (int i = 0; i < count; ++i) {
        text += "0 800000 xx^xx-a+xx/E:C4]\n";
    }
    return text;
}

// The labels expected from sharing_a_start with the same count: equal in everything but the onset,
// which runs from 0 to count - 1.
std::vector<Expected> onsets(int count) {
    std::vector<Expected> out;
    out.reserve(static_cast<std::size_t>(count));
    // The cast to eight bits loses nothing for the count of 8 used here, where onsets run from 0
    // to 7.
    for (int i = 0; i < count; ++i) {
        out.push_back({"a", Note::midi(60), 0, 800000, static_cast<std::uint8_t>(i)});
    }
    return out;
}

// The note that "C4" in an E field must give; on the same scale A4 is 69 and Bb4 is 70.
const Note kC4 = Note::midi(60);

// A time is one optional sign and decimal digits. The phoneme stands between a dash and a plus,
// and an empty pair is passed over: x-+y-a+b gives a. The note is looked for in an E field at the
// start of the context, then in each "/E:" field, and a field with a sharp does not count. Starts
// may not go back, but gaps and overlaps are accepted. The widest possible label lasts 2^64 - 1
// ticks, more than a signed value holds, yet must be reported as 184467440737096 frames, the
// rounded form of 184467440737095.5.
std::vector<LabCase> lab_cases() {
    return {
        // The failure table, one row per condition.
        {"OnlyBlankLines", "\n   \n\t\r\n", "invalid label at input: label is empty", {}},
        {"EmptyText", "", "invalid label at input: label is empty", {}},
        {"EmptyNamesTheSourceAlone",
         "\n",
         "invalid label at song.lab: label is empty",
         {},
         "song.lab"},
        {"StartAndEndOnly",
         "0 800000",
         "invalid label at input:1: expected start, end, and context",
         {}},
        {"StartAndEndWithTrailingSpace",
         "0 800000 \t\n",
         "invalid label at input:1: expected start, end, and context",
         {}},
        {"StartOnly", "0\n", "invalid label at input:1: expected start, end, and context", {}},
        {"HexadecimalTime",
         "0x10 800000 xx-a+xx/E:C4]",
         "invalid label at input:1: timestamps must be integers",
         {}},
        {"PlusThenMinus",
         "+-5 800000 xx-a+xx/E:C4]",
         "invalid label at input:1: timestamps must be integers",
         {}},
        {"TrailingLetter",
         "12x 800000 xx-a+xx/E:C4]",
         "invalid label at input:1: timestamps must be integers",
         {}},
        {"BadEndTime",
         "0 8e5 xx-a+xx/E:C4]",
         "invalid label at input:1: timestamps must be integers",
         {}},
        {"LoneSign",
         "- 800000 xx-a+xx/E:C4]",
         "invalid label at input:1: timestamps must be integers",
         {}},
        {"TimeBeyondSigned64",
         "0 9223372036854775808 xx-a+xx/E:C4]",
         "invalid label at input:1: timestamps must be integers",
         {}},
        {"NegativeTimeBeyondSigned64",
         "-9223372036854775809 0 xx-a+xx/E:C4]",
         "invalid label at input:1: timestamps must be integers",
         {}},
        {"ByteOrderMarkIsNotWhiteSpace",
         "\xEF\xBB\xBF"
         "0 800000 xx-a+xx/E:C4]\n",
         "invalid label at input:1: timestamps must be integers",
         {}},
        {"EqualStartAndEnd",
         "5 5 xx-a+xx/E:C4]",
         "invalid label at input:1: label duration must be positive",
         {}},
        {"EndBeforeStart",
         "10 5 xx-a+xx/E:C4]",
         "invalid label at input:1: label duration must be positive",
         {}},
        {"NoPhoneme",
         "0 800000 xx^a=b/E:C4]",
         "invalid label at input:1: central phoneme is missing",
         {}},
        {"DashWithoutPlus",
         "0 800000 xx-a=b/E:C4]",
         "invalid label at input:1: central phoneme is missing",
         {}},
        {"PhonemeNotInTable",
         "0 800000 xx-Sil+xx/E:C4]",
         R"(unsupported phoneme "Sil" at input:1)",
         {}},
        {"NonAsciiWordPhoneme",
         "0 800000 xx-ệ+xx/E:C4]",
         R"(unsupported phoneme "ệ" at input:1)",
         {}},
        {"NoNote", "0 800000 xx-a+xx/A:0", "invalid label at input:1: E note field is missing", {}},
        {"SharpInEField",
         "0 800000 xx-a+xx/E:C#4]xx",
         "invalid label at input:1: E note field is missing",
         {}},
        {"NegativeOctaveInEField",
         "0 800000 xx-a+xx/E:C-1]xx",
         "invalid label at input:1: E note field is missing",
         {}},
        {"NoteNotANote", "0 800000 xx-a+xx/E:H4]", R"(unsupported Sinsy note "H4" at input:1)", {}},
        {"NinthLabelSharingAStart",
         sharing_a_start(9),
         "invalid label at input:9: a shared-onset group contains more than eight phonemes",
         {}},
        // Locations count every line, blank ones included.
        {"LineNumbersCountBlankLines",
         "0 800000 xx-a+xx/E:C4]\n\n  \n800000 1600000\n",
         "invalid label at song.lab:4: expected start, end, and context",
         {},
         "song.lab"},
        {"CrlfLineNumbers",
         "0 800000 xx-a+xx/E:C4]\r\n\r\n5 5 xx-a+xx/E:C4]\r\n",
         "invalid label at input:3: label duration must be positive",
         {}},
        {"FirstFailureEndsTheParse",
         "5 5 xx-a+xx/E:C4]\n0 x xx-a+xx/E:C4]\n",
         "invalid label at input:1: label duration must be positive",
         {}},

        // Accepted texts and the edge cases of the format.
        {"PlusSignedTimes", "+0 +800000 xx-a+xx/E:C4]", "", {{"a", kC4, 0, 800000, 0}}},
        // Longer than one hour of frames: refused when read.
        {"ExtremeTimesAreTooLong",
         "-9223372036854775808 9223372036854775807 xx-a+xx/E:C4]",
         "invalid label at input: score is 184467440737096 frames long; the longest score is "
         "360000 frames (one hour)",
         {}},
        {"TenThousandSecondVowel",
         "0 1000000 xx-pau+a/E:xx]\n1000000 100001000000 pau-a+pau/E:C4]\n",
         "invalid label at input: score is 1000010 frames long; the longest score is 360000 "
         "frames (one hour)",
         {}},
        {"OneHourIsTheLongest", "0 36000049999 xx-a+xx/E:C4]", "", {{"a", kC4, 0, 36000049999, 0}}},
        {"AMinimalTimeIsStillATime",
         "-9223372036854775808 -9223372036854775807 xx-a+xx/E:C4]",
         "",
         {{"a", kC4, INT64_MIN, INT64_MIN + 1, 0}}},
        {"LongRunOfLeadingZeros",
         "-0000000000000000000000005 +00000000000000000000000000007 xx-a+xx/E:C4]",
         "",
         {{"a", kC4, -5, 7, 0}}},
        {"TabsAndSeveralSpaces", "0\t\t800000   \t xx-a+xx/E:C4]", "", {{"a", kC4, 0, 800000, 0}}},
        {"UnicodeWhiteSpaceSeparators",
         "\u30000\u3000800000\u00A0xx-a+xx/E:C4]\u2028",
         "",
         {{"a", kC4, 0, 800000, 0, "xx-a+xx/E:C4]"}}},
        {"ContextWithWhiteSpace",
         "0 800000   xx-a+xx /E:C4]  tail  \n",
         "invalid label at input:1: context holds white space or a control character",
         {}},
        {"LinesRunTogether",
         "0 1 xx-a+xx/E:C4] 1 2 xx-i+xx/E:C4]",
         "invalid label at input:1: context holds white space or a control character",
         {}},
        {"ControlCharacterInContext",
         "0 1 xx-a+xx/E:C4]\n1 2 xx-i\x01+xx/E:C4]",
         "invalid label at input:2: context holds white space or a control character",
         {}},
        {"NoBreakSpaceInContext",
         "0 1 xx-a+xx\u00A0/E:C4]",
         "invalid label at input:1: context holds white space or a control character",
         {}},
        {"LoneCarriageReturnsEndLines",
         "0 1 xx-a+xx/E:C4]\r1 2 xx-i+xx/E:C4]\r\r2 3 xx-u+xx/E:C4]\r",
         "",
         {{"a", kC4, 0, 1, 0}, {"i", kC4, 1, 2, 0}, {"u", kC4, 2, 3, 0}}},
        {"LoneCarriageReturnsCountAsLines",
         "0 1 xx-a+xx/E:C4]\r\r5 5 xx-a+xx/E:C4]",
         "invalid label at input:3: label duration must be positive",
         {}},
        {"LastLineWithoutLineFeed",
         "0 1 xx-a+xx/E:C4]\n1 2 xx-i+xx/E:C4]",
         "",
         {{"a", kC4, 0, 1, 0}, {"i", kC4, 1, 2, 0}}},
        {"FirstDashPassedOver", "0 800000 x-+y-a+b/E:C4]", "", {{"a", kC4, 0, 800000, 0}}},
        {"CaseSensitivePhonemes",
         "0 1 xx-N+xx/E:C4]\n1 2 xx-n+xx/E:C4]",
         "",
         {{"N", kC4, 0, 1, 0}, {"n", kC4, 1, 2, 0}}},
        {"ContextBeginningWithE",
         "0 800000 E:A4]xx-k+a",
         "",
         {{"k", Note::midi(69), 0, 800000, 0}}},
        {"LeadingEWithoutNoteFallsBackToSlashE",
         "0 800000 E:#]xx-k+a/E:C4]",
         "",
         {{"k", kC4, 0, 800000, 0}}},
        {"LaterSlashEWhenFirstHoldsASharp",
         "0 800000 xx-k+a/E:C#4]/E:D4]",
         "",
         {{"k", Note::midi(62), 0, 800000, 0}}},
        {"UnspecifiedNote",
         "0 800000 xx-a+xx/E:xx]",
         "",
         {{"a", Note::unspecified(), 0, 800000, 0}}},
        {"FlatInEField", "0 800000 xx-a+xx/E:Bb4]", "", {{"a", Note::midi(70), 0, 800000, 0}}},
        {"EightLabelsSharingAStart", sharing_a_start(8), "", onsets(8)},
        {"StartGoingBackIsRefused",
         "0 1 xx-a+xx/E:C4]\n1 2 xx-a+xx/E:C4]\n0 1 xx-a+xx/E:C4]\n",
         "invalid label at input:3: label starts before the label on the line before it",
         {}},
        {"ThreeLineExample",
         "0 800000 xx^xx-k+a=xx/A:0/E:A4]xx\n0 800000 xx^k-a+i=xx/A:0/E:A4]xx\n"
         "800000 1600000 k^a-i+xx=xx/A:0/E:Bb4]xx",
         "",
         {{"k", Note::midi(69), 0, 800000, 0, "xx^xx-k+a=xx/A:0/E:A4]xx"},
          {"a", Note::midi(69), 0, 800000, 1},
          {"i", Note::midi(70), 800000, 1600000, 0}}},
        {"GapsAndOverlapsAreAccepted",
         "0 10 xx-a+xx/E:C4]\n5 100 xx-a+xx/E:C4]\n150 160 xx-a+xx/E:C4]",
         "",
         {{"a", kC4, 0, 10, 0}, {"a", kC4, 5, 100, 0}, {"a", kC4, 150, 160, 0}}},
    };
}

class LabelText : public testing::TestWithParam<LabCase> {};

TEST_P(LabelText, ParsesOrReportsTheFirstFailure) {
    const LabCase& c = GetParam();
    // The source is used to name the text in messages; the text itself comes from the case, so no
    // file is involved.
    const auto parsed = Score::parse_lab_from(c.text, c.source);
    if (!c.failure.empty()) {
        ASSERT_FALSE(parsed.has_value());
        EXPECT_EQ(parsed.error().display(), c.failure);
        return;
    }
    ASSERT_TRUE(parsed.has_value()) << parsed.error().display();
    // Must hold before the loop, which indexes the parsed labels by the expected count.
    ASSERT_EQ(parsed->labels.size(), c.labels.size());
    for (std::size_t i = 0; i < c.labels.size(); ++i) {
        const Label& got = parsed->labels[i];
        const Expected& want = c.labels[i];
        // The label stores an index, so the name is looked up again in the table; a wrong index
        // shows as a wrong phoneme.
        EXPECT_EQ(quorvantel::score::kPhoneTable[got.phone], want.phoneme) << i;
        EXPECT_EQ(got.note, want.note) << i;
        EXPECT_EQ(got.start, want.start) << i;
        EXPECT_EQ(got.end, want.end) << i;
        EXPECT_EQ(got.onset, want.onset) << i;
        // When a context is given it must be the text exactly as it stood on the line, without the
        // white space around it, Unicode spaces included.
        if (!want.context.empty()) {
            EXPECT_EQ(got.context, want.context) << i;
        }
    }
    // Plain label text has no separate acoustic version, so right after parsing the acoustic
    // labels and phrases must equal the ordinary ones.
    EXPECT_EQ(parsed->acoustic_labels, parsed->labels);
    EXPECT_EQ(parsed->acoustic_phrases, parsed->phrases);

    // A CRLF file reads exactly like its LF twin.
    std::string crlf;
    // Puts a carriage return before each line feed. A pair must count as one line end, although a
    // lone carriage return ends a line too. Texts without a line feed come out unchanged, so for
    // them this only checks that parsing twice gives the same score.
    for (const char ch : c.text) {
        if (ch == '\n') {
            crlf += '\r';
        }
        crlf += ch;
    }
    const auto twin = Score::parse_lab_from(crlf, c.source);
    ASSERT_TRUE(twin.has_value());
    // Compares whole scores, so anything that Score's equality covers must match, including
    // contexts, into which no carriage return may slip.
    EXPECT_EQ(*twin, *parsed);
}

// ValuesIn copies the table into the suite, so the vector that lab_cases returns need not outlive
// this statement.
INSTANTIATE_TEST_SUITE_P(engine_labels, LabelText, testing::ValuesIn(lab_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
