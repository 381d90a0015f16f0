/*
 * Checks how label text is read back into a score, by running parameterised cases against the
 * strict reader, the timed reader and the two text helpers, take_field and word_before. The
 * central path formats labels to text, shows that the strict reader refuses it, reads it with the
 * timed reader, then merges the new times into the score that still holds the notes. The remaining
 * suites pin which failures the timed reader keeps, the note count of plain labels, and how the
 * helpers split text. Each case carries its own input and expected result, so the suites share no
 * state.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "quorvantel/score/score.hpp"

namespace {

using quorvantel::score::Field;
using quorvantel::score::Label;
using quorvantel::score::Note;
using quorvantel::score::parse_timed_labels;
using quorvantel::score::Score;

// Cached timing is label text the engine wrote itself: start, space, end,
// space, context, line feed. Notes written with a sharp or a negative octave
// are not found in such text, yet the cache must still be read back.
struct RoundTripCase {
    const char* name;
    // Goes into the E field as written. Both spellings hold a character, # or -, at which
    // word_before gives up.
    std::string note_text;
    std::int64_t key;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case name in place of
// the struct's raw bytes.
void PrintTo(const RoundTripCase& c, std::ostream* os) {
    *os << c.name;
}

class CachedTiming : public testing::TestWithParam<RoundTripCase> {};

TEST_P(CachedTiming, ReadsBackNotesThatLabelTextCannotHold) {
    const RoundTripCase& c = GetParam();
    // The labels adjoin, with joints at 800000 and 1600000. The closing pause has no note, so the
    // merge must also keep an unspecified one.
    const std::vector<Label> labels = {
        {Note::midi(c.key), fmt::format("xx^xx-k+a=xx/E:{}]xx", c.note_text), 0, 800000, 16, 0},
        {Note::midi(c.key), fmt::format("xx^k-a+xx=xx/E:{}]xx", c.note_text), 800000, 1600000, 0,
         0},
        {Note::unspecified(), "k^a-pau+xx=xx/E:xx]xx", 1600000, 2000000, 25, 0},
    };
    // This score is the source of the notes: the text written below loses them, and the merge has
    // to take them from here.
    const Score score = Score::from_plain_labels(labels);

    // The timing model moved both joints.
    const std::vector<std::pair<std::int64_t, std::int64_t>> timed = {
        {0, 700000}, {700000, 1750000}, {1750000, 2000000}};
    // Only the times differ from the score's labels; the contexts are copied unchanged. The joints
    // move to 700000 and 1750000, while the outer ends stay at 0 and 2000000.
    std::string text;
    for (std::size_t i = 0; i < labels.size(); ++i) {
        text += fmt::format("{} {} {}\n", timed[i].first, timed[i].second, labels[i].context);
    }

    // Proves the premise first: if the strict reader accepted this text, the rest of the test
    // would show nothing about the timed one.
    const auto strict = Score::parse_lab_from(text, "input");
    ASSERT_FALSE(strict.has_value());
    EXPECT_EQ(strict.error().display(), "invalid label at input:1: E note field is missing");

    const auto cached = parse_timed_labels(text, "input");
    ASSERT_TRUE(cached.has_value()) << cached.error().display();
    // The timed reader leaves the note unspecified rather than guessing it, so the pitch can come
    // back only through the merge.
    EXPECT_EQ(cached->labels[0].note, Note::unspecified());
    const auto rebuilt = score.with_timed_boundaries(cached->labels);
    ASSERT_TRUE(rebuilt.has_value()) << rebuilt.error().display();
    // Must be an ASSERT, because the loop below indexes both lists by the same count.
    ASSERT_EQ(rebuilt->labels.size(), labels.size());
    for (std::size_t i = 0; i < labels.size(); ++i) {
        EXPECT_EQ(rebuilt->labels[i].note, labels[i].note) << i;
        EXPECT_EQ(rebuilt->labels[i].start, timed[i].first) << i;
        EXPECT_EQ(rebuilt->labels[i].end, timed[i].second) << i;
    }
    // For the NegativeOctave case the key is 0, which must come back as a real note and not be
    // taken for an absent one.
    EXPECT_EQ(rebuilt->labels[0].note_midi(), c.key);
    // The last label still ends at 2000000, so 20 frames means 100000 time units a frame; moving
    // the inner joints does not change the total.
    EXPECT_EQ(rebuilt->frame_count(), 20U);
}

// Keys count twelve to the octave with C-1 at 0, so C#4 is (4 + 1) * 12 + 1 = 61.
INSTANTIATE_TEST_SUITE_P(engine_labels, CachedTiming,
                         testing::Values(RoundTripCase{"Sharp", "C#4", 61},
                                         RoundTripCase{"NegativeOctave", "C-1", 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// The timed reader differs only in the missing note: every other failure
// stays.
struct TimedCase {
    const char* name;
    std::string text;
    // The exact error text expected; empty means the text must parse.
    std::string failure;
};

void PrintTo(const TimedCase& c, std::ostream* os) {
    *os << c.name;
}

class TimedLabelText : public testing::TestWithParam<TimedCase> {};

TEST_P(TimedLabelText, KeepsEveryOtherCheck) {
    const auto parsed = parse_timed_labels(GetParam().text, "input");
    if (GetParam().failure.empty()) {
        ASSERT_TRUE(parsed.has_value()) << parsed.error().display();
        return;
    }
    // Stops here on an unexpected success, since error() may not be called on a result that holds
    // a value.
    ASSERT_FALSE(parsed.has_value());
    EXPECT_EQ(parsed.error().display(), GetParam().failure);
}

// H4 consists of word characters, so it is extracted and then rejected as a note, unlike C#4,
// where no word is found. The blank input fails without a line number in its location.
INSTANTIATE_TEST_SUITE_P(
    engine_labels, TimedLabelText,
    testing::Values(TimedCase{"NoEField", "0 1 xx-a+xx/A:0\n", ""},
                    TimedCase{"NoteStillParsed", "0 1 xx-a+xx/E:H4]\n",
                              R"(unsupported Sinsy note "H4" at input:1)"},
                    TimedCase{"PhonemeStillRequired", "0 1 xx/E:C4]\n",
                              "invalid label at input:1: central phoneme is missing"},
                    TimedCase{"Empty", "\n", "invalid label at input: label is empty"}),
    [](const auto& info) { return std::string(info.param.name); });

struct NoteCountCase {
    const char* name;
    std::size_t begin;
    std::size_t end;
};

void PrintTo(const NoteCountCase& c, std::ostream* os) {
    *os << c.name;
}

class PlainNoteCount : public testing::TestWithParam<NoteCountCase> {};

// The first two labels do carry notes, yet plain labels count none. Both call forms must agree,
// also for a reversed range or one that runs past the three labels.
TEST_P(PlainNoteCount, IsZeroWhateverTheRange) {
    const auto score = Score::parse_lab_from(
        "0 1 xx-k+a/E:C4]\n1 2 xx-a+xx/E:D4]\n2 3 xx-pau+xx/E:xx]\n", "input");
    ASSERT_TRUE(score.has_value());
    EXPECT_EQ(score->note_count(GetParam().begin, GetParam().end), 0U);
    EXPECT_EQ(score->note_count({GetParam().begin, GetParam().end, true}), 0U);
}

INSTANTIATE_TEST_SUITE_P(engine_labels, PlainNoteCount,
                         testing::Values(NoteCountCase{"Whole", 0, 3}, NoteCountCase{"Empty", 1, 1},
                                         NoteCountCase{"Reversed", 2, 1},
                                         NoteCountCase{"PastTheEnd", 0, 100}),
                         [](const auto& info) { return std::string(info.param.name); });

struct TakeFieldCase {
    const char* name;
    std::string text;
    std::optional<std::pair<std::string, std::string>> field;  // token, rest
};

void PrintTo(const TakeFieldCase& c, std::ostream* os) {
    *os << c.name;
}

class TakeField : public testing::TestWithParam<TakeFieldCase> {};

TEST_P(TakeField, SplitsOneTokenOff) {
    const std::optional<Field> got = quorvantel::score::take_field(GetParam().text);
    // Once presence agrees, the check on got alone also makes it valid to dereference the expected
    // field.
    ASSERT_EQ(got.has_value(), GetParam().field.has_value());
    if (got) {
        EXPECT_EQ(got->token, GetParam().field->first);
        EXPECT_EQ(got->rest, GetParam().field->second);
    }
}

// Leading white space is dropped, but the separator stays at the front of the rest. A token needs
// white space after it: "  12" yields nothing.
INSTANTIATE_TEST_SUITE_P(
    engine_labels, TakeField,
    testing::Values(TakeFieldCase{"Token", "  12  rest", std::pair{"12", "  rest"}},
                    TakeFieldCase{"IdeographicSpace", "12\u3000x", std::pair{"12", "\u3000x"}},
                    TakeFieldCase{"RunsToTheEnd", "  12", std::nullopt},
                    TakeFieldCase{"OnlyWhiteSpace", " \t ", std::nullopt},
                    TakeFieldCase{"Empty", "", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

struct WordCase {
    const char* name;
    std::string text;
    char32_t delimiter;
    std::optional<std::string> word;
};

void PrintTo(const WordCase& c, std::ostream* os) {
    *os << c.name;
}

class WordBefore : public testing::TestWithParam<WordCase> {};

TEST_P(WordBefore, TakesWordCharactersUpToTheDelimiter) {
    EXPECT_EQ(quorvantel::score::word_before(GetParam().text, GetParam().delimiter),
              GetParam().word);
}

// Letters beyond ASCII and the numeral U+2163 count as word characters. The word must be non-empty
// and run unbroken to the delimiter, so an invalid byte or a missing delimiter yields nothing,
// even after good characters.
INSTANTIATE_TEST_SUITE_P(
    engine_labels, WordBefore,
    testing::Values(WordCase{"Word", "ky+a", U'+', "ky"},
                    WordCase{"UnderscoreAndDigits", "a_1+", U'+', "a_1"},
                    WordCase{"Vietnamese", "ệ]x", U']', "ệ"},
                    WordCase{"NumericNl", "\u2163]", U']', "\u2163"},
                    WordCase{"Empty", "", U'+', std::nullopt},
                    WordCase{"DelimiterFirst", "+a", U'+', std::nullopt},
                    WordCase{"SharpIsNotAWordCharacter", "C#4]", U']', std::nullopt},
                    WordCase{"MinusIsNotAWordCharacter", "C-1]", U']', std::nullopt},
                    WordCase{"NoDelimiter", "abc", U'+', std::nullopt},
                    WordCase{"InvalidUtf8", "a\xff+", U'+', std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
