/*
 * Checks how notes store timing offsets, how ids, channels and languages turn into text, and how a
 * pitch curve is read between its points. The tables share one pattern: a struct holds a row, a
 * fixture class carries it as the test parameter, a TEST_P body runs the code on it, and an
 * instantiation supplies the rows. A body that needs a Note or PitchExpression builds a fresh one,
 * so no state passes between rows. Float results are compared for exact equality, so an expected
 * value must be the precise float and not merely a close one.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "velmora/score/note.hpp"
#include "velmora/score/pitch.hpp"

namespace velmora::score {
namespace {

// NaN compares unequal to everything, itself included. It can serve as an input in the tables, but
// not as an expected value under EXPECT_EQ.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// ---- set_boundary_offset and has_timing_edits ------------------------------

struct OffsetCase {
    // Becomes the suffix of the test's name through the lambda at the instantiation, so it must be
    // unique within the table and hold only letters, digits and underscores.
    const char* name;
    // Assigned straight to the note's list, so a row can start from trailing zeros, a state that
    // set_boundary_offset itself does not leave behind in these rows.
    std::vector<std::int32_t> before;
    std::size_t index;
    std::int32_t offset;
    std::vector<std::int32_t> after;
};

// GoogleTest finds PrintTo by argument-dependent lookup, so it has to stay in the namespace of the
// row type. Without it a failure would show the raw bytes of the struct.
void PrintTo(const OffsetCase& c, std::ostream* os) {
    *os << c.name;
}

class NoteSetBoundaryOffset : public testing::TestWithParam<OffsetCase> {};

// The value is stored first and the zeros at the end go afterwards. With {3, 0, 5}, writing 0 at
// index 2 gives {3, 0, 0}, which shrinks to {3}: the older zero goes too, because it has become
// trailing.
TEST_P(NoteSetBoundaryOffset, StoresAndDropsTrailingZeros) {
    const OffsetCase& c = GetParam();
    Note note;
    note.timing_boundary_offsets = c.before;
    note.set_boundary_offset(c.index, c.offset);
    EXPECT_EQ(note.timing_boundary_offsets, c.after);
}

// Zeros matter only by place. Index 2 on an empty list pads to {0, 0, 5}, a zero in front of the 7
// stays since it holds the position of what follows, and a zero written past the end of {4} must
// not lengthen the list.
INSTANTIATE_TEST_SUITE_P(
    score_notes, NoteSetBoundaryOffset,
    testing::Values(OffsetCase{"ExtendsWithZeros", {}, 2, 5, {0, 0, 5}},
                    OffsetCase{"ZeroAtLastEmptiesZeroList", {0, 0, 5}, 2, 0, {}},
                    OffsetCase{"ZeroAtLastDropsZerosBefore", {3, 0, 5}, 2, 0, {3}},
                    OffsetCase{"ZeroBetweenNonZeroStays", {0, 7}, 0, 0, {0, 7}},
                    OffsetCase{"ReadTrailingZerosDropOnNextSet", {1, 0, 0}, 0, 2, {2}},
                    OffsetCase{"ZeroBeyondEndAddsNothing", {4}, 3, 0, {4}},
                    OffsetCase{"Overwrites", {4, 6}, 0, -9, {-9, 6}}),
    [](const auto& info) { return std::string(info.param.name); });

struct TimingEditsCase {
    const char* name;
    std::int32_t nudge;
    std::vector<std::int32_t> offsets;
    bool expected;
};

void PrintTo(const TimingEditsCase& c, std::ostream* os) {
    *os << c.name;
}

class NoteHasTimingEdits : public testing::TestWithParam<TimingEditsCase> {};

// A list of zeros counts as no edit, so the answer can't come from whether the list is empty. The
// nudge counts with either sign: -1 alone is enough.
TEST_P(NoteHasTimingEdits, NudgeOrNonZeroOffset) {
    const TimingEditsCase& c = GetParam();
    Note note;
    note.timing_nudge_ticks = c.nudge;
    note.timing_boundary_offsets = c.offsets;
    EXPECT_EQ(note.has_timing_edits(), c.expected);
}

INSTANTIATE_TEST_SUITE_P(score_notes, NoteHasTimingEdits,
                         testing::Values(TimingEditsCase{"Nothing", 0, {}, false},
                                         TimingEditsCase{"OnlyZeroOffsets", 0, {0, 0}, false},
                                         TimingEditsCase{"NegativeNudge", -1, {}, true},
                                         TimingEditsCase{"OneOffset", 0, {0, 3}, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- value types -------------------------------------------------------------

struct ChannelCase {
    std::uint8_t number;
    std::uint8_t made;
    const char* label;
};

// The cast makes the channel print as a number; a std::uint8_t sent to a stream comes out as a
// character.
void PrintTo(const ChannelCase& c, std::ostream* os) {
    *os << static_cast<int>(c.number);
}

class MidiChannelMake : public testing::TestWithParam<ChannelCase> {};

// Numbers above 15 are capped and not wrapped: 16 becomes 15, where a wrap modulo 16 would give 0.
// The stored value counts from 0 and the label from 1, so 15 reads "Ch 16".
TEST_P(MidiChannelMake, CapsAtFifteenAndLabelsFromOne) {
    const ChannelCase& c = GetParam();
    const MidiChannel channel = MidiChannel::make(c.number);
    EXPECT_EQ(channel.value, c.made);
    EXPECT_EQ(channel.label(), c.label);
}

INSTANTIATE_TEST_SUITE_P(score_notes, MidiChannelMake,
                         testing::Values(ChannelCase{0, 0, "Ch 1"}, ChannelCase{15, 15, "Ch 16"},
                                         ChannelCase{16, 15, "Ch 16"},
                                         ChannelCase{200, 15, "Ch 16"}));

struct ValueTextCase {
    const char* name;
    // Worked out while the table is being built, so the test body only compares two finished
    // strings.
    std::string actual;
    std::string expected;
};

void PrintTo(const ValueTextCase& c, std::ostream* os) {
    *os << c.name;
}

class ScoreValueTexts : public testing::TestWithParam<ValueTextCase> {};

TEST_P(ScoreValueTexts, Exact) {
    EXPECT_EQ(GetParam().actual, GetParam().expected);
}

// MidiChannel{20} skips make, and its label is "Ch 21": the cap belongs to make, and label adds
// one to whatever is stored. The largest id shows that the text covers the full unsigned 64-bit
// range.
INSTANTIATE_TEST_SUITE_P(
    score_notes, ScoreValueTexts,
    testing::Values(ValueTextCase{"NoteIdDebug", debug_text(NoteId{5}), "NoteId(5)"},
                    ValueTextCase{"NoteIdPlanning", planning_text(NoteId{5}), "n5"},
                    ValueTextCase{"NoteIdLargest",
                                  planning_text(NoteId{std::numeric_limits<std::uint64_t>::max()}),
                                  "n18446744073709551615"},
                    ValueTextCase{"RawChannelLabel", MidiChannel{20}.label(), "Ch 21"},
                    ValueTextCase{"LanguageDefault", LanguageId{}.text, "vi"},
                    ValueTextCase{"LanguageFromKeepsBlanksAndCase", LanguageId::from(" VI ").text,
                                  " VI "},
                    ValueTextCase{"LanguageFromEmpty", LanguageId::from("").text, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// Text is neither trimmed nor folded to lower case before comparing, so " VI ", "VI" and "vi" are
// three different ids. Only the last equals the default.
TEST(score_notes, LanguageIdComparesBytes) {
    EXPECT_NE(LanguageId::from(" VI "), LanguageId{});
    EXPECT_NE(LanguageId::from("VI"), LanguageId::from("vi"));
    EXPECT_EQ(LanguageId::from("vi"), LanguageId{});
}

// Copies of one note are changed a field at a time. Equality follows float rules and not bit
// patterns, which is why a changed sign on zero still compares equal.
TEST(score_notes, NoteEqualityCoversEveryFieldAndFloatSemantics) {
    Note a;
    a.pitch_expression.points = {PitchPoint{0.0f, 0.0f}};
    Note b = a;
    b.pitch_expression.points[0].position = -0.0f;
    EXPECT_EQ(a, b);  // 0.0 equals -0.0
    b.lyric = "";
    EXPECT_NE(a, b);  // an empty lyric is not no lyric
    Note nan = a;
    nan.pitch_expression.points[0].cents = kNaN;
    // A note holding a NaN is not equal even to itself, so equality can't be used to find such a
    // note in a list or to tell that it is unchanged.
    EXPECT_NE(nan, nan);
}

// ---- pitch expression ----------------------------------------------------------

struct CentsCase {
    const char* name;
    std::vector<PitchPoint> points;
    float at;
    float expected;
};

void PrintTo(const CentsCase& c, std::ostream* os) {
    *os << c.name;
}

class PitchCentsAt : public testing::TestWithParam<CentsCase> {};

// The points go in as given, unsorted or with NaN positions, since cents_at has to cope with both.
// Assigning PitchPoint values directly also skips the clamping of PitchPoint::make, which lets
// rows use positions such as -0.5 and 1.5.
TEST_P(PitchCentsAt, Answers) {
    const CentsCase& c = GetParam();
    PitchExpression e;
    e.points = c.points;
    EXPECT_EQ(e.cents_at(c.at), c.expected) << c.name;
}

// These neighbours of 0.5 probe a step from either side, as close as a float can get without
// landing on it.
constexpr float kBelowHalf = 0.49999997f;  // the float just below 0.5
constexpr float kAboveHalf = 0.50000006f;  // the float just above 0.5

// Two points at 0.5 with 10 and 30 cents form a step: at 0.5 the later point wins with 30, just
// below the curve heads for 10, and just above it leaves from 30. Points outside 0 to 1 still
// shape the curve, so -0.5 at 0 cents and 1.5 at 200 give 100 halfway. With no usable point, or a
// NaN argument, the answer is 0.
INSTANTIATE_TEST_SUITE_P(
    score_notes, PitchCentsAt,
    testing::Values(
        CentsCase{"NoPoints", {}, 0.5f, 0.0f}, CentsCase{"NoPointsNaN", {}, kNaN, 0.0f},
        CentsCase{"SinglePointBefore", {{0.3f, 50.0f}}, 0.0f, 50.0f},
        CentsCase{"SinglePointAfter", {{0.3f, 50.0f}}, 1.0f, 50.0f},
        CentsCase{"SinglePointOn", {{0.3f, 50.0f}}, 0.3f, 50.0f},
        CentsCase{"Interpolates", {{0.0f, 0.0f}, {1.0f, 100.0f}}, 0.25f, 25.0f},
        CentsCase{"ClampedBelow", {{0.0f, 0.0f}, {1.0f, 100.0f}}, -3.0f, 0.0f},
        CentsCase{"ClampedAbove", {{0.0f, 0.0f}, {1.0f, 100.0f}}, 7.0f, 100.0f},
        CentsCase{"UnsortedSameAsSorted", {{1.0f, 100.0f}, {0.0f, 0.0f}}, 0.25f, 25.0f},
        CentsCase{"UnsortedClampedAbove", {{1.0f, 100.0f}, {0.0f, 0.0f}}, 7.0f, 100.0f},
        CentsCase{"EqualPositionsLastAtStep",
                  {{0.0f, 0.0f}, {0.5f, 10.0f}, {0.5f, 30.0f}, {1.0f, 0.0f}},
                  0.5f,
                  30.0f},
        CentsCase{"EqualPositionsBelowTowardsFirst",
                  {{0.0f, 0.0f}, {0.5f, 10.0f}, {0.5f, 30.0f}, {1.0f, 0.0f}},
                  kBelowHalf,
                  0.0f + (10.0f - 0.0f) * (kBelowHalf - 0.0f) / 0.5f},
        CentsCase{"EqualPositionsAboveFromLast",
                  {{0.0f, 0.0f}, {0.5f, 10.0f}, {0.5f, 30.0f}, {1.0f, 0.0f}},
                  kAboveHalf,
                  30.0f + (0.0f - 30.0f) * (kAboveHalf - 0.5f) / 0.5f},
        // 0.5 lies between two points 2^-24 apart: no division, the lower cents.
        CentsCase{"GapBelowEpsilon", {{kBelowHalf, 10.0f}, {kAboveHalf, 90.0f}}, 0.5f, 10.0f},
        CentsCase{"NaNArgument", {{0.0f, 5.0f}, {1.0f, 100.0f}}, kNaN, 0.0f},
        CentsCase{"NaNPositionNeverNeighbour", {{kNaN, 500.0f}, {0.2f, 7.0f}}, 0.5f, 7.0f},
        CentsCase{"OnlyNaNPositions", {{kNaN, 500.0f}}, 0.5f, 0.0f},
        CentsCase{"OutsidePointsTakePart", {{-0.5f, 0.0f}, {1.5f, 200.0f}}, 0.5f, 100.0f},
        // -0.0 ranks below +0.0: at t = 0 the +0.0 point is the lower neighbour.
        CentsCase{"NegativeZeroRanksBelow", {{0.0f, 20.0f}, {-0.0f, 10.0f}}, 0.0f, 20.0f}),
    [](const auto& info) { return std::string(info.param.name); });

struct MakeCase {
    const char* name;
    float position;
    float cents;
    float made_position;
    float made_cents;
};

void PrintTo(const MakeCase& c, std::ostream* os) {
    *os << c.name;
}

class PitchPointMake : public testing::TestWithParam<MakeCase> {};

// Position and cents are limited separately: 1.7 becomes 1.0 and -2500 becomes -1200, while a
// cents value of exactly 1200 passes unchanged.
TEST_P(PitchPointMake, ClampsBothValues) {
    const MakeCase& c = GetParam();
    const PitchPoint p = PitchPoint::make(c.position, c.cents);
    EXPECT_EQ(p.position, c.made_position);
    EXPECT_EQ(p.cents, c.made_cents);
}

INSTANTIATE_TEST_SUITE_P(score_notes, PitchPointMake,
                         testing::Values(MakeCase{"Above", 1.7f, -2500.0f, 1.0f, -1200.0f},
                                         MakeCase{"Below", -0.2f, 50.0f, 0.0f, 50.0f},
                                         MakeCase{"Inside", 0.5f, 1200.0f, 0.5f, 1200.0f}),
                         [](const auto& info) { return std::string(info.param.name); });

// Clamping must let NaN through and not turn it into a bound. std::isnan is needed because
// EXPECT_EQ would fail even for the right result.
TEST(score_notes, PitchPointMakeKeepsNaN) {
    const PitchPoint p = PitchPoint::make(kNaN, kNaN);
    EXPECT_TRUE(std::isnan(p.position));
    EXPECT_TRUE(std::isnan(p.cents));
}

}  // namespace
}  // namespace velmora::score
