/*
 * Checks the arithmetic that turns label times into acoustic frames, and the label-list operations
 * around it, against tables of small worked cases. Each section has the same shape: a case struct,
 * a PrintTo for it, a parameterized fixture, one test body and a list of cases. Where an operation
 * can fail, a non-empty failure string selects the error path and the whole display text is
 * compared. The expected values fix the units: a label tick is 100 ns, a frame is 100000 ticks or
 * 10 ms, and durations and corrections are float seconds.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "quorvantel/score/frames.hpp"
#include "quorvantel/score/phone_table.hpp"
#include "quorvantel/score/score.hpp"

namespace {

using quorvantel::score::FrameGeometry;
using quorvantel::score::InferencePhrase;
using quorvantel::score::Label;
using quorvantel::score::Note;
using quorvantel::score::phone_index;
using quorvantel::score::PhoneTiming;
using quorvantel::score::Score;

// The two extremes let cases step just past the 64-bit range: a label from kMin to 1 would be 2^63
// + 1 ticks long, which no signed 64-bit value holds.
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

// Builds a label whose phone index and context agree, so "k" gives the context "xx-k+xx". Times
// are stored as given, even zero-length or reversed, because several cases need labels that break
// the timing rules. The note and onset are fixed here, and a test that needs others overwrites
// them afterwards.
Label span(std::int64_t start, std::int64_t end, const char* phoneme = "a") {
    // The phoneme must be in the phone table, since the lookup result is dereferenced directly.
    return Label{
        Note::midi(60), std::string("xx-") + phoneme + "+xx", start, end, *phone_index(phoneme), 0};
}

// ---- frame geometry ----

struct GeometryCase {
    // Becomes part of the GoogleTest test name, so it must be unique within its suite and hold
    // only characters that are valid in an identifier.
    const char* name;
    std::vector<Label> labels;
    // One entry more than there are labels: label i owns the frames from boundaries[i] up to, but
    // not including, boundaries[i + 1]. Two equal neighbours mean a label without a frame.
    std::vector<std::uint64_t> boundaries;  // empty when it fails
    // Empty selects the success path; otherwise this is the exact error text.
    std::string failure;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case name in failure
// output instead of a dump of the struct's bytes.
void PrintTo(const GeometryCase& c, std::ostream* os) {
    *os << c.name;
}

class FrameGeometryTable : public testing::TestWithParam<GeometryCase> {};

// Boundaries come from rounding the running sum of durations, not from adding rounded durations.
// Two labels of 150000 ticks are 1.5 frames each: the sums 1.5 and 3.0 give boundaries 2 and 3,
// while rounding each label alone would end at 4 and let the error grow with the label count.
TEST_P(FrameGeometryTable, RoundsAccumulatedDurations) {
    const GeometryCase& c = GetParam();
    const auto geometry = quorvantel::score::frame_geometry(c.labels);
    // The failure branch must return, because everything after it reads the value of a successful
    // result.
    if (!c.failure.empty()) {
        ASSERT_FALSE(geometry.has_value());
        EXPECT_EQ(geometry.error().display(), c.failure);
        return;
    }
    // The text after << is evaluated only when the assertion fails, so error() is not called on a
    // result that holds a value.
    ASSERT_TRUE(geometry.has_value()) << geometry.error().display();
    EXPECT_EQ(geometry->boundaries, c.boundaries);
    // back() needs a non-empty list, so a case that expects success must give its boundaries.
    EXPECT_EQ(geometry->frame_count, c.boundaries.back());
}

// Rounding adds half a frame, 50000 ticks, before dividing, which is why kMax - 49999 overflows by
// one tick. The hour limit applies to the rounded count: 36000049999 ticks make 360000 frames and
// pass, while 36000050000 make 360001 and fail. Only lengths count, so gaps vanish and three
// 800000-tick labels end at frame 24 even though two share a start. An empty list gets the same
// error as a total below half a frame.
INSTANTIATE_TEST_SUITE_P(
    engine_frames, FrameGeometryTable,
    testing::Values(
        GeometryCase{"HalfFramesRoundUp", {span(0, 150000), span(150000, 300000)}, {0, 2, 3}, ""},
        GeometryCase{"GapsDoNotShow", {span(0, 150000), span(400000, 550000)}, {0, 2, 3}, ""},
        GeometryCase{"SharedStartsDoNotShow",
                     {span(0, 800000), span(0, 800000), span(800000, 1600000)},
                     {0, 8, 16, 24},
                     ""},
        GeometryCase{"StartTimesAreNotUsed", {span(-5000000, -4850000)}, {0, 2}, ""},
        GeometryCase{"ShortLabelOwnsNoFrame", {span(0, 40000), span(40000, 200000)}, {0, 0, 2}, ""},
        GeometryCase{"TooShortForAFrame",
                     {span(0, 40000)},
                     {},
                     "invalid timing: labels produce no acoustic frames"},
        GeometryCase{"NoLabels", {}, {}, "invalid timing: labels produce no acoustic frames"},
        GeometryCase{"ZeroDuration",
                     {span(0, 800000), span(800000, 800000)},
                     {},
                     "invalid timing: frame geometry requires positive label durations"},
        GeometryCase{"NegativeDuration",
                     {span(10, 5)},
                     {},
                     "invalid timing: frame geometry requires positive label durations"},
        GeometryCase{"DurationOverflows",
                     {span(kMin, 1)},
                     {},
                     "arithmetic overflow while computing frame geometry duration"},
        GeometryCase{"AccumulationOverflows",
                     {span(0, kMax / 2 + 1), span(0, kMax / 2 + 1)},
                     {},
                     "arithmetic overflow while accumulating frame geometry duration"},
        GeometryCase{"OneHourIsTheLongest", {span(0, 36'000'049'999)}, {0, 360'000}, ""},
        GeometryCase{"LongerThanOneHour",
                     {span(0, 18'000'000'000), span(0, 18'000'050'000)},
                     {},
                     "invalid timing: score is 360001 frames long; the longest score is 360000 "
                     "frames (one hour)"},
        GeometryCase{"RoundingOverflows",
                     {span(0, kMax - 49999)},
                     {},
                     "arithmetic overflow while rounding frame ticks"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- label durations ----

struct DurationCase {
    const char* name;
    std::vector<Label> labels;
    // One value for each label, in seconds: 120000 ticks become 0.012.
    std::vector<float> seconds;
    std::string failure;
};

void PrintTo(const DurationCase& c, std::ostream* os) {
    *os << c.name;
}

class LabelDurations : public testing::TestWithParam<DurationCase> {};

TEST_P(LabelDurations, AreSecondsPerLabel) {
    const auto got = quorvantel::score::label_durations(GetParam().labels);
    if (!GetParam().failure.empty()) {
        ASSERT_FALSE(got.has_value());
        EXPECT_EQ(got.error().display(), GetParam().failure);
        return;
    }
    ASSERT_TRUE(got.has_value());
    // Vector equality compares floats exactly, with no tolerance, so the conversion must land on
    // the same float as the literal.
    EXPECT_EQ(*got, GetParam().seconds);
}

// An empty list succeeds with no durations, whereas frame geometry refuses one. In the overflow
// case the difference kMax - kMin is 2^64 - 1, about twice what the signed type can hold.
INSTANTIATE_TEST_SUITE_P(
    engine_frames, LabelDurations,
    testing::Values(
        DurationCase{"Seconds", {span(0, 15000000), span(15000000, 15120000)}, {1.5F, 0.012F}, ""},
        DurationCase{"Empty", {}, {}, ""},
        DurationCase{"Overflow",
                     {span(kMin, kMax)},
                     {},
                     "arithmetic overflow while computing label duration"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- frame alignment ----

struct AlignmentCase {
    const char* name;
    // Seconds in label order; each must be finite and greater than zero.
    std::vector<float> durations;
    // The number of frames to fill. Without a value it is the rounded sum of the durations: 0.012
    // + 0.02 s is 3.2 frames, so 3.
    std::optional<std::uint64_t> frames;
    // One entry per frame, holding the number of the label that owns it, counted from 1. In {2, 3,
    // 3} the first label owns no frame.
    std::vector<std::int64_t> alignment;
    std::string failure;
};

void PrintTo(const AlignmentCase& c, std::ostream* os) {
    *os << c.name;
}

class FrameAlignment : public testing::TestWithParam<AlignmentCase> {};

// Each running total of durations is rounded to a frame boundary, and the frames before it that
// are still free go to that label. Durations 0.012 and 0.02 s give boundaries 1 and 3. Over four
// frames the result is 1, 2, 2, 2, because the last label takes what remains; over two frames the
// second boundary is cut to 2 and the result is 1, 2.
TEST_P(FrameAlignment, NumbersTheLabelOfEachFrame) {
    const AlignmentCase& c = GetParam();
    const auto got = quorvantel::score::frame_alignment(c.durations, c.frames);
    if (!c.failure.empty()) {
        ASSERT_FALSE(got.has_value());
        EXPECT_EQ(got.error().display(), c.failure);
        return;
    }
    ASSERT_TRUE(got.has_value()) << got.error().display();
    EXPECT_EQ(*got, c.alignment);
}

// NaN compares false with everything, so a plain "duration <= 0" test would let it through; the
// NaN cases require it to be refused all the same.
const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

// Durations are checked before the count, so a NaN with a count of 0 reports the duration. A count
// of 2^62 must come back as an error value, since that many 8-byte entries would need 2^65 bytes.
// In LabelWithoutAFrame the sums are 0.4, 0.8 and 2.8 frames, giving boundaries 0, 1 and 3. With a
// derived count, 0.004 s rounds to 0 frames and is refused, and FLT_MAX seconds gives a count
// beyond 64 bits.
INSTANTIATE_TEST_SUITE_P(
    engine_frames, FrameAlignment,
    testing::Values(
        AlignmentCase{"LastLabelFillsTheRest", {0.012F, 0.02F}, 4, {1, 2, 2, 2}, ""},
        AlignmentCase{"BoundaryLimitedToTheCount", {0.012F, 0.02F}, 2, {1, 2}, ""},
        AlignmentCase{"LabelWithoutAFrame", {0.004F, 0.004F, 0.02F}, 3, {2, 3, 3}, ""},
        AlignmentCase{"ZeroDuration",
                      {0.01F, 0.0F},
                      4,
                      {},
                      "invalid timing: frame alignment requires positive finite durations"},
        AlignmentCase{"NegativeDuration",
                      {-0.01F},
                      4,
                      {},
                      "invalid timing: frame alignment requires positive finite durations"},
        AlignmentCase{"NaNDuration",
                      {kNaN},
                      4,
                      {},
                      "invalid timing: frame alignment requires positive finite durations"},
        AlignmentCase{"InfiniteDuration",
                      {kInf},
                      4,
                      {},
                      "invalid timing: frame alignment requires positive finite durations"},
        AlignmentCase{"NoDurations",
                      {},
                      4,
                      {},
                      "invalid timing: frame alignment requires positive finite durations"},
        AlignmentCase{
            "ZeroFrames", {0.01F}, 0, {}, "invalid timing: labels produce no acoustic frames"},
        AlignmentCase{"DurationsCheckedBeforeTheCount",
                      {kNaN},
                      0,
                      {},
                      "invalid timing: frame alignment requires positive finite durations"},
        AlignmentCase{"CountTooLargeToAllocate",
                      {0.01F},
                      std::uint64_t{1} << 62,
                      {},
                      "invalid timing: cannot allocate 4611686018427387904 alignment frames"},
        // Without a count, the count is the rounded total.
        AlignmentCase{"CountFromTheTotal", {0.012F, 0.02F}, std::nullopt, {1, 2, 2}, ""},
        AlignmentCase{"CountRoundsTheTotal", {0.025F}, std::nullopt, {1, 1, 1}, ""},
        AlignmentCase{"TotalBelowHalfAFrame",
                      {0.004F},
                      std::nullopt,
                      {},
                      "invalid timing: labels produce no acoustic frames"},
        AlignmentCase{"CountBeyond64Bits",
                      {FLT_MAX},
                      std::nullopt,
                      {},
                      "arithmetic overflow while converting frame count"},
        AlignmentCase{"CountedDurationsStillChecked",
                      {0.01F, kInf},
                      std::nullopt,
                      {},
                      "invalid timing: frame alignment requires positive finite durations"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- inference phrases ----

struct PhraseCase {
    const char* name;
    // Names only; the test body gives each phone its times.
    std::vector<const char*> phones;
    // Each phrase is its first label, the label after its last, and whether it holds a sung phone.
    // The phrases follow one another without gaps and cover every label.
    std::vector<InferencePhrase> phrases;
};

void PrintTo(const PhraseCase& c, std::ostream* os) {
    *os << c.name;
}

class InferencePhrases : public testing::TestWithParam<PhraseCase> {};

// Silences (pau, sil) and sung phones go into separate phrases. A breath stays with the phrase
// before it, and the next sung phone opens a new one, so k a br s a is cut between br and s. A
// breath with nothing before it forms a phrase of its own that counts as not sung.
TEST_P(InferencePhrases, CutAtSilencesAndBreaths) {
    std::vector<Label> labels;
    std::int64_t t = 0;
    // The labels are laid end to end, one frame of 100000 ticks each, so the phones alone decide
    // the cuts.
    for (const char* phone : GetParam().phones) {
        labels.push_back(span(t, t + 100000, phone));
        t += 100000;
    }
    EXPECT_EQ(quorvantel::score::inference_phrases(labels), GetParam().phrases);
}

// A silence cancels the cut that a breath would cause: in a br pau br sil k, the first breath ends
// the phrase of a, the second stays inside the silent run, and k starts the next phrase. Breaths
// in a row stay together, so pau br a br br k is cut at 2 and 5. No labels give no phrases.
INSTANTIATE_TEST_SUITE_P(
    engine_frames, InferencePhrases,
    testing::Values(PhraseCase{"BreathInsideSinging",
                               {"pau", "k", "a", "br", "s", "a", "pau", "sil"},
                               {{0, 1, false}, {1, 4, true}, {4, 6, true}, {6, 8, false}}},
                    PhraseCase{"LeadingBreath", {"br", "k", "a"}, {{0, 1, false}, {1, 3, true}}},
                    PhraseCase{"BreathBeforeSilence",
                               {"a", "br", "pau", "k"},
                               {{0, 2, true}, {2, 3, false}, {3, 4, true}}},
                    PhraseCase{"OnlySilences", {"sil", "pau"}, {{0, 2, false}}},
                    PhraseCase{"SilenceClearsAPendingBreath",
                               {"a", "br", "pau", "br", "sil", "k"},
                               {{0, 2, true}, {2, 5, false}, {5, 6, true}}},
                    PhraseCase{"BreathAfterSilenceThenSinging",
                               {"pau", "br", "a", "br", "br", "k"},
                               {{0, 2, false}, {2, 5, true}, {5, 6, true}}},
                    PhraseCase{"SingleSungLabel", {"a"}, {{0, 1, true}}},
                    PhraseCase{"TrailingBreath", {"a", "br"}, {{0, 2, true}}},
                    PhraseCase{"Empty", {}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- phone timings ----

struct Row {
    // Rows with the same id are pieces of one phone and merge into one entry of the result.
    std::string source_phone_id;
    std::int64_t start_100ns;
    std::int64_t end_100ns;
};

struct TimingCase {
    const char* name;
    std::vector<Row> rows;
    std::vector<Label> labels;
    // The four numbers are the start and end taken from the rows, then the start and end taken
    // from the labels.
    std::map<std::string, PhoneTiming, std::less<>> timings;
};

void PrintTo(const TimingCase& c, std::ostream* os) {
    *os << c.name;
}

class PhoneTimings : public testing::TestWithParam<TimingCase> {};

// Row i is paired with label i. For each id the result keeps the smallest start and the largest
// end, separately for rows and labels: rows 0-100 and 100-250 with labels 0-120 and 120-260 give
// {0, 250, 0, 260}.
TEST_P(PhoneTimings, SpanEachSourcePhone) {
    EXPECT_EQ(quorvantel::score::phone_timings<Row>(GetParam().rows, GetParam().labels),
              GetParam().timings);
}

// Pieces of a phone need be neither adjacent nor in time order: p1 appears as 100-250, then 0-100
// with p2 between them, and still spans 0 to 250. Pairing stops at the shorter list, so a second
// row without a label leaves p2 out of the map.
INSTANTIATE_TEST_SUITE_P(
    engine_frames, PhoneTimings,
    testing::Values(TimingCase{"TwoRowsOfOnePhone",
                               {{"p1", 0, 100}, {"p1", 100, 250}},
                               {span(0, 120), span(120, 260)},
                               {{"p1", {0, 250, 0, 260}}}},
                    TimingCase{"OutOfOrderRowsKeepTheExtremes",
                               {{"p1", 100, 250}, {"p2", 250, 300}, {"p1", 0, 100}},
                               {span(120, 260), span(260, 300), span(0, 120)},
                               {{"p1", {0, 250, 0, 260}}, {"p2", {250, 300, 260, 300}}}},
                    TimingCase{"UpToTheShorterList",
                               {{"p1", 0, 100}, {"p2", 100, 200}},
                               {span(0, 90)},
                               {{"p1", {0, 100, 0, 90}}}},
                    TimingCase{"Empty", {}, {}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- cached timed boundaries ----

struct CachedCase {
    const char* name;
    std::vector<Label> cached;
    // On success there must be one pair for each score label, because the test indexes this list
    // by label.
    std::vector<std::pair<std::int64_t, std::int64_t>> times;  // empty when it fails
    std::string failure;
};

void PrintTo(const CachedCase& c, std::ostream* os) {
    *os << c.name;
}

// The reference score. k and a share the start 0, and a has onset 1 and a note of its own, both
// unlike the values that retimed writes.
std::vector<Label> score_labels() {
    std::vector<Label> labels = {span(0, 800000, "k"), span(0, 800000, "a"),
                                 span(800000, 1600000, "i")};
    labels[1].onset = 1;
    labels[1].note = Note::midi(69);
    return labels;
}

// Makes a cached list from the reference labels: phones and contexts stay, so rows still match,
// while times are replaced. Notes and onsets are wiped so that the expected ones can only come
// from the score.
std::vector<Label> retimed(std::vector<std::pair<std::int64_t, std::int64_t>> times) {
    std::vector<Label> labels = score_labels();
    // Stops at the shorter list, so neither index runs past its end when a case gives fewer times
    // than there are labels.
    for (std::size_t i = 0; i < labels.size() && i < times.size(); ++i) {
        labels[i].start = times[i].first;
        labels[i].end = times[i].second;
        labels[i].note = Note::unspecified();
        labels[i].onset = 0;
    }
    // Drops the labels that got no time, which is how the case with too few rows gets its two-row
    // list.
    labels.resize(times.size());
    return labels;
}

class TimedBoundaries : public testing::TestWithParam<CachedCase> {};

// Cached rows must match the score in number, phone and context, and each must start where the one
// before it ended. Only their times are then taken. The first start is free, so -5 is accepted
// even though the score starts at 0.
TEST_P(TimedBoundaries, ReplaceTheScoreBoundaries) {
    const Score score = Score::from_plain_labels(score_labels());
    const auto got = score.with_timed_boundaries(GetParam().cached);
    if (!GetParam().failure.empty()) {
        ASSERT_FALSE(got.has_value());
        EXPECT_EQ(got.error().display(), GetParam().failure);
        return;
    }
    ASSERT_TRUE(got.has_value()) << got.error().display();
    ASSERT_EQ(got->labels.size(), score.labels.size());
    for (std::size_t i = 0; i < got->labels.size(); ++i) {
        // Starting from the score's own label and changing only the times makes the comparison
        // cover note, onset, phone and context as well.
        Label want = score.labels[i];
        want.start = GetParam().times[i].first;
        want.end = GetParam().times[i].second;
        EXPECT_EQ(got->labels[i], want) << i;
    }
    // The acoustic labels must receive the new times too, or the two lists would disagree after
    // the replacement.
    EXPECT_EQ(got->acoustic_labels, got->labels);
}

// Changes the phone index but leaves the context text alone, so a differing phone must be enough
// to refuse the row.
std::vector<Label> with_phone(std::vector<Label> labels, std::size_t i, const char* phoneme) {
    labels[i].phone = *phone_index(phoneme);
    return labels;
}

// The counterpart of with_phone: only the context differs. Its case adds a single trailing space,
// so contexts must match exactly, without trimming.
std::vector<Label> with_context(std::vector<Label> labels, std::size_t i, std::string context) {
    labels[i].context = std::move(context);
    return labels;
}

// Row numbers in these messages count from 0. A start of 700001 after an end of 700000 is already
// a gap, reported at the later row. When that same row also has the wrong phone, the mismatch is
// the error that is reported.
INSTANTIATE_TEST_SUITE_P(
    engine_frames, TimedBoundaries,
    testing::Values(
        CachedCase{"Continuous",
                   retimed({{-5, 700000}, {700000, 900000}, {900000, 1600000}}),
                   {{-5, 700000}, {700000, 900000}, {900000, 1600000}},
                   ""},
        CachedCase{"TooFewRows",
                   retimed({{0, 800000}, {800000, 900000}}),
                   {},
                   "invalid timing: cached timing has 2 rows; structured score has 3"},
        CachedCase{"GapAtRowOne",
                   retimed({{0, 700000}, {700001, 900000}, {900000, 1600000}}),
                   {},
                   "invalid timing: cached timing is not continuous at row 1"},
        CachedCase{"OtherPhonemeAtRowZero",
                   with_phone(retimed({{0, 700000}, {700000, 900000}, {900000, 1600000}}), 0, "g"),
                   {},
                   "invalid timing: cached timing row 0 does not match the structured engine "
                   "score"},
        CachedCase{"OtherContextAtRowTwo",
                   with_context(retimed({{0, 700000}, {700000, 900000}, {900000, 1600000}}), 2,
                                "xx-i+xx "),
                   {},
                   "invalid timing: cached timing row 2 does not match the structured engine "
                   "score"},
        CachedCase{"MismatchReportedBeforeTheGap",
                   with_phone(retimed({{0, 700000}, {700001, 900000}, {900000, 1600000}}), 1, "o"),
                   {},
                   "invalid timing: cached timing row 1 does not match the structured engine "
                   "score"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- timing corrections ----

struct CorrectionCase {
    const char* name;
    std::vector<Label> labels;
    // Seconds. Entry i moves the joint between labels i - 1 and i; entry 0 moves nothing but must
    // still be finite, and entries beyond the label count are ignored.
    std::vector<float> corrections;
    std::vector<std::pair<std::int64_t, std::int64_t>> times;  // empty when it fails
    std::string failure;
};

void PrintTo(const CorrectionCase& c, std::ostream* os) {
    *os << c.name;
}

class TimingCorrections : public testing::TestWithParam<CorrectionCase> {};

// Joint i is the start of label i plus correction i, rounded to a whole millisecond and kept at
// least 100000 ticks (10 ms) after the joint before it. It becomes both the end of label i - 1 and
// the start of label i. With kTwo, 0.05 s gives 1000000 + 500000 = 1500000, while -0.2 s gives
// -1000000, which is raised to 100000.
TEST_P(TimingCorrections, MoveTheJoints) {
    const CorrectionCase& c = GetParam();
    const Score score = Score::from_plain_labels(c.labels);
    const auto got = score.apply_timing_corrections(c.corrections);
    if (!c.failure.empty()) {
        ASSERT_FALSE(got.has_value());
        EXPECT_EQ(got.error().display(), c.failure);
        return;
    }
    ASSERT_TRUE(got.has_value()) << got.error().display();
    // The sizes must agree before the loop, which uses one index for both lists.
    ASSERT_EQ(got->labels.size(), c.times.size());
    for (std::size_t i = 0; i < c.times.size(); ++i) {
        EXPECT_EQ(got->labels[i].start, c.times[i].first) << i;
        EXPECT_EQ(got->labels[i].end, c.times[i].second) << i;
        EXPECT_EQ(got->labels[i].context, c.labels[i].context) << i;
    }
    EXPECT_EQ(score.labels, c.labels);  // the receiver is unchanged
}

// Two labels of 100 ms with a single joint at 1000000, so only the correction at index 1 has an
// effect.
const std::vector<Label> kTwo = {span(0, 1000000), span(1000000, 2000000)};
// Labels of one tick, far below the 10 ms minimum, so each joint is pushed on by the one before
// it: 100000, 200000, 300000, and the final end to 400000.
const std::vector<Label> kFour = {span(0, 1), span(1, 2), span(2, 3), span(3, 4)};

// Half milliseconds go to the even neighbour: 125000 ticks are 12.5 ms and become 12, 135000 are
// 13.5 and become 14. A joint at 6000000 moves the last end from 2000000 to 6100000. Overflow is
// caught at three steps: 1e30 s when rounding to milliseconds, 1e12 s when 1e15 ms become 1e19
// ticks, and a last label starting 6807 ticks below the maximum when it needs 100000. A single
// label has no joint and is neither rounded nor extended.
INSTANTIATE_TEST_SUITE_P(
    engine_frames, TimingCorrections,
    testing::Values(
        CorrectionCase{
            "JointMovesLater", kTwo, {0.0F, 0.05F}, {{0, 1500000}, {1500000, 2000000}}, ""},
        CorrectionCase{
            "JointKeepsTenMilliseconds", kTwo, {0.0F, -0.2F}, {{0, 100000}, {100000, 2000000}}, ""},
        CorrectionCase{"FirstCorrectionUnused",
                       kTwo,
                       {5.0F, 0.05F, 99.0F},
                       {{0, 1500000}, {1500000, 2000000}},
                       ""},
        CorrectionCase{"LastLabelExtendedPastItsEnd",
                       kTwo,
                       {0.0F, 0.5F},
                       {{0, 6000000}, {6000000, 6100000}},
                       ""},
        CorrectionCase{"HalfMillisecondRoundsToEvenDown",
                       {span(0, 125000), span(125000, 300000)},
                       {0.0F, 0.0F},
                       {{0, 120000}, {120000, 300000}},
                       ""},
        CorrectionCase{"HalfMillisecondRoundsToEvenUp",
                       {span(0, 135000), span(135000, 300000)},
                       {0.0F, 0.0F},
                       {{0, 140000}, {140000, 300000}},
                       ""},
        CorrectionCase{"FloorsFollowEarlierJoints",
                       kFour,
                       {0.0F, 0.0F, 0.0F, 0.0F},
                       {{0, 100000}, {100000, 200000}, {200000, 300000}, {300000, 400000}},
                       ""},
        CorrectionCase{"SingleLabelUnchanged", {span(7, 90)}, {1.0F}, {{7, 90}}, ""},
        CorrectionCase{"TooFewCorrections",
                       kFour,
                       {0.0F, 0.0F, 0.0F},
                       {},
                       "invalid timing: timing model returned 3 values for 4 labels"},
        CorrectionCase{"NaNInTheUnusedFirst",
                       kTwo,
                       {kNaN, 0.0F},
                       {},
                       "invalid timing: timing corrections must be finite"},
        CorrectionCase{"InfiniteCorrection",
                       kTwo,
                       {0.0F, -kInf},
                       {},
                       "invalid timing: timing corrections must be finite"},
        CorrectionCase{"NaNBeyondTheLabelsIgnored",
                       kTwo,
                       {0.0F, 0.0F, kNaN},
                       {{0, 1000000}, {1000000, 2000000}},
                       ""},
        CorrectionCase{"BoundaryOutOfRange",
                       kTwo,
                       {0.0F, 1e30F},
                       {},
                       "arithmetic overflow while rounding timing boundary"},
        CorrectionCase{"TicksOverflow",
                       kTwo,
                       {0.0F, 1e12F},
                       {},
                       "arithmetic overflow while converting milliseconds to label ticks"},
        CorrectionCase{"FinalExtensionOverflows",
                       {span(0, 1), span(9223372036854769000, 9223372036854769001)},
                       {0.0F, 0.0F},
                       {},
                       "arithmetic overflow while extending final label duration"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
