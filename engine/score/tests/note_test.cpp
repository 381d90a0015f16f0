/*
 * Checks how note names become MIDI keys and how a key becomes a sung frequency. Two parameterised
 * suites run one table each: the first compares Note::parse with a key, an out-of-range marker,
 * the unspecified note or no value, and the second puts a note into a label and compares the hertz
 * from note_hz. Case names become test names, so they must be unique within a table.
 */
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "quorvantel/score/label.hpp"

namespace {

using quorvantel::score::Label;
using quorvantel::score::Note;

struct NoteCase {
    const char* name;
    std::string text;
    std::optional<Note> note;
};

// GoogleTest finds this overload by argument-dependent lookup, so it must stay in the namespace of
// NoteCase.
void PrintTo(const NoteCase& c, std::ostream* os) {
    *os << c.name;
}

// Twenty digits, one more than the largest signed 64-bit value has, so an int64 cannot hold the
// octave.
const std::string kTwentyNines(20, '9');

class NoteParse : public testing::TestWithParam<NoteCase> {};

TEST_P(NoteParse, ReadsNoteNames) {
    EXPECT_EQ(Note::parse(GetParam().text), GetParam().note);
}

// A key is (octave + 1) * 12 + pitch class + accidental: A4 gives 5 * 12 + 9 = 69. The long
// octaves probe each step: 768614336404564650 * 12 ends seven below the int64 maximum, so C and C#
// still fit while B, at +11, becomes above_range.
INSTANTIATE_TEST_SUITE_P(
    engine_labels, NoteParse,
    testing::Values(
        NoteCase{"Unspecified", "xx", Note::unspecified()}, NoteCase{"C4", "C4", Note::midi(60)},
        NoteCase{"A4", "A4", Note::midi(69)}, NoteCase{"Sharp", "C#4", Note::midi(61)},
        NoteCase{"Flat", "Bb4", Note::midi(70)}, NoteCase{"LowestC", "C-1", Note::midi(0)},
        NoteCase{"FlatBelowZero", "Cb-1", Note::midi(-1)},
        NoteCase{"SharpAboveB9", "B#9", Note::midi(132)},
        NoteCase{"NegativeZeroOctave", "C-0", Note::midi(12)},
        NoteCase{"PlusOctave", "C+4", std::nullopt}, NoteCase{"LowerCase", "c4", std::nullopt},
        NoteCase{"NotALetter", "H4", std::nullopt}, NoteCase{"NoOctave", "C", std::nullopt},
        NoteCase{"AccidentalOnly", "C#", std::nullopt}, NoteCase{"LoneMinus", "C-", std::nullopt},
        NoteCase{"Empty", "", std::nullopt}, NoteCase{"TrailingText", "C4x", std::nullopt},
        NoteCase{"Spaced", "C 4", std::nullopt}, NoteCase{"XxWithSpace", "xx ", std::nullopt},
        NoteCase{"NonAsciiDigit", "C\u0664", std::nullopt},
        NoteCase{"OctaveBeyondSigned64", "C" + kTwentyNines, Note::above_range()},
        NoteCase{"NegativeOctaveBeyondSigned64", "C-" + kTwentyNines, Note::below_range()},
        NoteCase{"OctavePlusOneOverflows", "C9223372036854775807", Note::above_range()},
        NoteCase{"MostNegativeOctaveTimesTwelveOverflows", "C-9223372036854775808",
                 Note::below_range()},
        NoteCase{"LargestKey", "C768614336404564649", Note::midi(9223372036854775800)},
        NoteCase{"PitchClassStepOverflows", "B768614336404564649", Note::above_range()},
        NoteCase{"AccidentalStepOverflows", "C#768614336404564649",
                 Note::midi(9223372036854775801)},
        NoteCase{"LowestKey", "Cb-768614336404564651", Note::midi(-9223372036854775807 - 1 + 7)},
        NoteCase{"TwelveStepUnderflows", "C-768614336404564652", Note::below_range()}),
    [](const auto& info) { return std::string(info.param.name); });

struct HzCase {
    const char* name;
    Note note;
    float hz;
};

void PrintTo(const HzCase& c, std::ostream* os) {
    *os << c.name;
}

class NoteFrequency : public testing::TestWithParam<HzCase> {};

// Singer range 50..80.
TEST_P(NoteFrequency, ClampsIntoTheSingerRange) {
    // The bounds 50 and 80 are MIDI keys, not hertz.
    const Label label{GetParam().note, "ctx", 0, 1, 0, 0};
    EXPECT_FLOAT_EQ(label.note_hz(50, 80), GetParam().hz);
}

// This is 440 * 2^((80 - 69) / 12); the next constant puts 50 in place of 80.
constexpr float kKey80Hz = 830.6094F;
constexpr float kKey50Hz = 146.83238F;

// An unspecified note gives 0 Hz instead of being raised to key 50. For INT64_MIN, subtracting 69
// before clamping would overflow.
INSTANTIATE_TEST_SUITE_P(engine_labels, NoteFrequency,
                         testing::Values(HzCase{"A4", Note::midi(69), 440.0F},
                                         HzCase{"C9IsHeldAtTheTop", Note::midi(120), kKey80Hz},
                                         HzCase{"AboveRange", Note::above_range(), kKey80Hz},
                                         HzCase{"BelowRange", Note::below_range(), kKey50Hz},
                                         HzCase{"FarBelow", Note::midi(INT64_MIN), kKey50Hz},
                                         HzCase{"Unspecified", Note::unspecified(), 0.0F}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
