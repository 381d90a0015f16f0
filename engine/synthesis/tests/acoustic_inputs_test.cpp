/*
 * Checks how a phrase's untimed and timed labels become the acoustic model's input arrays, how
 * those arrays are validated, and what the debug event written before pitch inference contains.
 * The builder tests share one phrase of three labels in two versions that differ only in their
 * times, so a value taken from the wrong version shows. The validation tests start from a fresh
 * valid set, apply one change from a table and compare the resulting message. The log tests empty
 * the capture before the call, so that only its own event is counted.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "quorvantel/score/phone_table.hpp"
#include "quorvantel/synthesis/acoustic_inputs.hpp"
#include "support.hpp"

namespace quorvantel::synthesis {
namespace {

using namespace onnx;  // NOLINT(google-build-using-namespace)
namespace test = onnx::test;

using score::Label;
using score::Note;

// Ticks are 100 ns long, so a millisecond is 10,000 of them and a label ending at 30 ms ends at
// tick 300,000.
constexpr score::Ticks kMs = 10'000;
constexpr SingerRange kRange{48, 84};

// Times are given in milliseconds and stored in ticks. The phoneme must be one the phone table
// knows, since the lookup result is dereferenced directly.
Label label(const char* phoneme, score::Ticks start_ms, score::Ticks end_ms, Note note,
            std::uint8_t onset = 0) {
    return Label{note,         std::string("xx-") + phoneme + "+xx", start_ms * kMs,
                 end_ms * kMs, *score::phone_index(phoneme),         onset};
}

// An untimed phrase (k, a, a) and its timed form with other lengths: 20 ms,
// 40 ms, 30 ms become 30 ms, 40 ms, 40 ms.
std::vector<Label> untimed_phrase() {
    // The last label has no note, so the tests can see its pitch come out as 0 Hz and as none in
    // the log.
    return {label("k", 0, 20, Note::midi(60)), label("a", 20, 60, Note::midi(60), 0),
            label("a", 60, 90, Note::unspecified())};
}
std::vector<Label> timed_phrase() {
    return {label("k", 0, 30, Note::midi(60)), label("a", 30, 70, Note::midi(60), 0),
            label("a", 70, 110, Note::unspecified())};
}

TEST(acoustic_inference_inputs, TimedDurationsComeSecondAndAlignOverTheGivenFrames) {
    const auto untimed = untimed_phrase();
    const auto timed = timed_phrase();
    const auto inputs = acoustic_inputs(untimed, timed, 10, kRange);
    ASSERT_TRUE(inputs.has_value()) << inputs.error().display();
    // Model IDs are the table index plus one; the validator accepts 1 and 40 and refuses 0 and 41.
    const std::int64_t k = *score::phone_index("k") + 1;
    const std::int64_t a = *score::phone_index("a") + 1;
    EXPECT_EQ(inputs->phone_ids, (std::vector<std::int64_t>{k, a, a}));
    // The first label tells the two duration lists apart: 0.03 s here comes from the timed phrase,
    // while the untimed one gives 0.02 s below.
    EXPECT_EQ(inputs->timed_durations_s, (std::vector<float>{0.03F, 0.04F, 0.04F}));
    // The limits 48 and 84 are those of kRange, so the labels compute the pitch that the builder
    // should.
    EXPECT_EQ(inputs->note_hz,
              (std::vector<float>{untimed[0].note_hz(48, 84), untimed[1].note_hz(48, 84), 0.0F}));
    EXPECT_EQ(inputs->durations_s, (std::vector<float>{0.02F, 0.04F, 0.03F}));
    EXPECT_EQ(inputs->onset_ordinals, (std::vector<std::int64_t>{0, 0, 0}));
    // Boundaries at 3 and 7; the last label fills up to exactly ten frames
    // although the timed labels span eleven.
    EXPECT_EQ(inputs->frame_alignment, (std::vector<std::int64_t>{1, 1, 1, 2, 2, 2, 2, 3, 3, 3}));
    const auto dims = inputs->validate();
    ASSERT_TRUE(dims.has_value()) << dims.error().display();
    EXPECT_EQ(*dims, (AcousticDimensions{3, 10}));
}

TEST(acoustic_inference_inputs, BuilderFailures) {
    const auto untimed = untimed_phrase();
    auto timed = timed_phrase();
    // Copied before the edits below, so this list differs from the timed phrase only by its
    // missing last label.
    const std::vector<Label> shorter(timed.begin(), timed.end() - 1);
    // The span views the caller's vector, so edits made to it between calls are seen. A successful
    // build returns a word that matches none of the expected messages.
    auto failure = [&](std::span<const Label> t, std::uint64_t frames) {
        const auto inputs = acoustic_inputs(untimed, t, frames, kRange);
        return inputs ? std::string("built") : inputs.error().display();
    };
    EXPECT_EQ(failure(shorter, 10),
              "invalid timing: score and timed phrase labels have different lengths");
    EXPECT_EQ(failure(timed, 0), "invalid timing: labels produce no acoustic frames");
    // Label 1 now starts and ends at 30 ms, and this zero duration is refused although the frame
    // count is valid.
    timed[1].end = timed[1].start;
    EXPECT_EQ(failure(timed, 10),
              "invalid timing: frame alignment requires positive finite durations");
    // The distance between the smallest and largest tick does not fit in a signed tick type, where
    // it would wrap to -1, so it has to be reported as an overflow.
    timed[1].start = std::numeric_limits<score::Ticks>::min();
    timed[1].end = std::numeric_limits<score::Ticks>::max();
    const auto overflow = acoustic_inputs(untimed, timed, 10, kRange);
    ASSERT_FALSE(overflow.has_value());
    // Compares the error itself, since this failure is an arithmetic overflow and not a timing
    // error like those above.
    EXPECT_EQ(overflow.error(),
              error::Error(error::ArithmeticOverflow{"computing label duration"}));
}

// One row of the validation table: change is applied to a valid set, and failure holds the
// expected message without its shared prefix.
struct ValidateCase {
    const char* name;
    std::function<void(AcousticInputs&)> change;
    std::string failure;  // empty when the set passes
};

// GoogleTest finds this function through the argument's namespace and prints the case's name where
// it would otherwise dump the struct's bytes.
void PrintTo(const ValidateCase& c, std::ostream* os) {
    *os << c.name;
}

class acoustic_inference_validate : public testing::TestWithParam<ValidateCase> {};

// Two labels over three frames, every value in range.
AcousticInputs valid_inputs() {
    // The values sit on the limits: IDs 1 and 40 and ordinals 0 and 7 pass, while the table's 0,
    // 41 and 8 fail. The initialiser is positional, so the lists must follow the order of the
    // struct's fields.
    return AcousticInputs{{1, 40},        {0.01F, 0.02F}, {261.6F, 0.0F},
                          {0.01F, 0.02F}, {0, 7},         {1, 2, 2}};
}

TEST_P(acoustic_inference_validate, ChecksInOrder) {
    const ValidateCase& c = GetParam();
    AcousticInputs inputs = valid_inputs();
    c.change(inputs);
    const auto dims = inputs.validate();
    if (c.failure.empty()) {
        ASSERT_TRUE(dims.has_value()) << dims.error().display();
        EXPECT_EQ(*dims, (AcousticDimensions{2, 3}));
        return;
    }
    ASSERT_FALSE(dims.has_value());
    EXPECT_EQ(dims.error().display(), "invalid timing: " + c.failure);
}

// The three messages stand in the order of the checks: array lengths first, then phoneme
// conditioning, then timed durations and alignment.
const std::string kArrays = "acoustic inputs require matching nonempty phoneme and frame arrays";
const std::string kConditioning =
    "phoneme conditioning contains invalid IDs, ordinals, F0, or durations";
const std::string kTimed = "acoustic input durations or alignment are invalid";

// The function at the end names each test after its case, so case names must be unique and hold
// only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, acoustic_inference_validate,
    testing::Values(
        ValidateCase{"valid", [](AcousticInputs&) {}, ""},
        ValidateCase{"negative_zero_hz", [](AcousticInputs& i) { i.note_hz[1] = -0.0F; }, ""},
        ValidateCase{"no_labels",
                     [](AcousticInputs& i) {
                         // Empties the lists and then gives back a single frame, so the phoneme
                         // side alone is empty.
                         i = AcousticInputs{};
                         i.frame_alignment = {1};
                     },
                     kArrays},
        ValidateCase{"no_frames", [](AcousticInputs& i) { i.frame_alignment.clear(); }, kArrays},
        ValidateCase{"short_smuon", [](AcousticInputs& i) { i.onset_ordinals.pop_back(); },
                     kArrays},
        ValidateCase{"short_muon", [](AcousticInputs& i) { i.timed_durations_s.pop_back(); },
                     kArrays},
        // The array check comes before any value check.
        ValidateCase{"short_and_invalid",
                     [](AcousticInputs& i) {
                         // ID 41 alone would give the conditioning message; with a list also one
                         // short, the array message must win.
                         i.phone_ids[0] = 41;
                         i.durations_s.pop_back();
                     },
                     kArrays},
        ValidateCase{"phoneme_41", [](AcousticInputs& i) { i.phone_ids[1] = 41; }, kConditioning},
        ValidateCase{"phoneme_0", [](AcousticInputs& i) { i.phone_ids[0] = 0; }, kConditioning},
        ValidateCase{"ordinal_8", [](AcousticInputs& i) { i.onset_ordinals[0] = 8; },
                     kConditioning},
        ValidateCase{"negative_hz", [](AcousticInputs& i) { i.note_hz[0] = -1.0F; }, kConditioning},
        ValidateCase{
            "nan_hz",
            [](AcousticInputs& i) { i.note_hz[0] = std::numeric_limits<float>::quiet_NaN(); },
            kConditioning},
        ValidateCase{"zero_untimed_duration", [](AcousticInputs& i) { i.durations_s[1] = 0.0F; },
                     kConditioning},
        // Conditioning is checked before the timed side.
        ValidateCase{"both_sides",
                     [](AcousticInputs& i) {
                         // Ordinal 8 and alignment 0 give different messages when they fail alone,
                         // so the one reported shows which check ran first.
                         i.onset_ordinals[1] = 8;
                         i.frame_alignment[0] = 0;
                     },
                     kConditioning},
        ValidateCase{"zero_timed_duration",
                     [](AcousticInputs& i) { i.timed_durations_s[0] = 0.0F; }, kTimed},
        ValidateCase{"infinite_timed_duration",
                     [](AcousticInputs& i) {
                         // Infinity is greater than zero, so a test for positive values alone
                         // would let it pass.
                         i.timed_durations_s[1] = std::numeric_limits<float>::infinity();
                     },
                     kTimed},
        ValidateCase{"alignment_0", [](AcousticInputs& i) { i.frame_alignment[2] = 0; }, kTimed},
        ValidateCase{"alignment_p_plus_1", [](AcousticInputs& i) { i.frame_alignment[2] = 3; },
                     kTimed}),
    [](const testing::TestParamInfo<ValidateCase>& info) { return std::string(info.param.name); });

TEST(acoustic_inference_pre_pitch, LabelScoreGivesTheCountsOnly) {
    test::captured_log();
    // Drops events captured earlier, so the count of one below covers this call alone.
    test::take_events();
    const auto untimed = untimed_phrase();
    const auto timed = timed_phrase();
    // Passing no rows selects the LAB-only message and leaves the rows field out of the event.
    debug_pre_pitch_acoustic_input(2, 10, untimed, timed, std::nullopt);
    const auto events = test::take_events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].level(), "DEBUG");
    EXPECT_EQ(events[0].message(), "pre-pitch acoustic input (LAB-only; no private authored rows)");
    EXPECT_EQ(events[0].number("phrase_index"), 2);
    EXPECT_EQ(events[0].number("frames"), 10);
    // Without rows this is 3, as many as there are labels; the next test passes two rows and gets
    // 2.
    EXPECT_EQ(events[0].number("private_rows"), 3);
    EXPECT_EQ(events[0].number("timed_rows"), 3);
    EXPECT_EQ(events[0].field("rows"), nullptr);
}

TEST(acoustic_inference_pre_pitch, RowsGiveOneLinePerRowUpToTheShortestList) {
    test::captured_log();
    test::take_events();
    const auto untimed = untimed_phrase();
    const auto timed = timed_phrase();
    // Two rows against three labels make the rows the shortest list, so the third label gets no
    // line.
    std::vector<score::AcousticRow> rows(2);
    rows[0].source_phone_id = "p1";
    rows[0].note_ids = {"n1"};
    rows[1].source_phone_id = "p2";
    rows[1].note_ids = {"n1", "n2"};
    debug_pre_pitch_acoustic_input(0, 10, untimed, timed,
                                   std::span<const score::AcousticRow>(rows));
    const auto events = test::take_events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].message(),
              "pre-pitch acoustic input (private rows immediately before p.bin)");
    EXPECT_EQ(events[0].number("private_rows"), 2);
    // The sequence is not cut to the number of rows: all three labels appear, the one without a
    // note as none.
    EXPECT_EQ(events[0].text("midi_sequence"), "[60, 60, none]");
    // Times are in ticks, so 30 ms reads 300000. Quotes inside a line carry a backslash because
    // the lines are themselves quoted strings in a list.
    EXPECT_EQ(events[0].text("rows"),
              R"(["#0 k midi=60 notes=[\"n1\"] timed=[0,300000] source=\"p1\"", )"
              R"("#1 a midi=60 notes=[\"n1\", \"n2\"] timed=[300000,700000] source=\"p2\""])");
}

}  // namespace
}  // namespace quorvantel::synthesis
