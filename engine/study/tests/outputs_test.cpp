/*
 * Checks what a study turns into on output: file names, table text, the window of plotted frames,
 * the SVG paths and the whole chart. The window and path tests are tables of cases, each run
 * through one test body and named by its first field. The chart tests share one set of eight
 * observations, which some of them alter before drawing. No model is loaded; the tracks are
 * written out by hand.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "observations.hpp"
#include "quorvantel/study/pitch_study.hpp"
#include "velmora/base/fs.hpp"

namespace quorvantel::study {
namespace {

using testing_support::observation;

TEST(pitch_study_outputs, F0FileNames) {
    using R = StudyRandomness;
    using T = StudyTiming;
    // The trial is padded to two digits but not cut to two: 0 gives 00, while 100 keeps all three.
    EXPECT_EQ(f0_file_name(observation(R::Default, T::Timed, 0, {})), "p-default-timed-00.f0");
    EXPECT_EQ(f0_file_name(observation(R::Seeded, T::Untimed, 15, {})), "p-seeded-untimed-15.f0");
    EXPECT_EQ(f0_file_name(observation(R::Default, T::Timed, 100, {})), "p-default-timed-100.f0");
}

TEST(pitch_study_outputs, TableOfEveryFrame) {
    // 0.0078125 and 0.0234375 lie exactly halfway at six decimals and round
    // to the even neighbour, one down and one up.
    const std::vector<PitchObservation> observations = {
        observation(StudyRandomness::Default, StudyTiming::Timed, 0, {0.0f, 0.0078125f, 220.5f}),
        observation(StudyRandomness::Seeded, StudyTiming::Untimed, 12, {0.0234375f, 1.0f / 3.0f}),
    };
    const auto table = tsv_text(observations);
    ASSERT_TRUE(table.has_value()) << table.error().display();
    // A default row has no seed, so its field is empty and two tabs meet. The time is the frame
    // over 100, so frame 2 is at 0.020 s.
    EXPECT_EQ(*table,
              "randomness\ttiming\ttrial\tseed\tframe\ttime_seconds\tf0_hz\n"
              "default\ttimed\t0\t\t0\t0.000\t0.000000\n"
              "default\ttimed\t0\t\t1\t0.010\t0.007812\n"
              "default\ttimed\t0\t\t2\t0.020\t220.500000\n"
              "seeded\tuntimed\t12\t19\t0\t0.000\t0.023438\n"
              "seeded\tuntimed\t12\t19\t1\t0.010\t0.333333\n");
}

TEST(pitch_study_outputs, TableRowOfALaterFrame) {
    // Only two frames are voiced, both past frame 100, so their rows show a frame number of three
    // digits and a time above one second.
    std::vector<float> track(160, 0.0f);
    track[150] = 220.5f;
    track[157] = 1999.9f;
    const std::vector<PitchObservation> observations = {
        observation(StudyRandomness::Default, StudyTiming::Timed, 0, std::move(track))};
    const auto table = tsv_text(observations);
    ASSERT_TRUE(table.has_value()) << table.error().display();
    // The leading line feed ties the match to the start of a row, so the empty seed field is
    // checked too.
    EXPECT_NE(table->find("\ndefault\ttimed\t0\t\t150\t1.500\t220.500000\n"), std::string::npos);
    // The f32 nearest 1999.9, widened exactly.
    EXPECT_NE(table->find("\t157\t1.570\t1999.900024\n"), std::string::npos);
    // One line for the header and one for each of the 160 frames, unvoiced ones included.
    EXPECT_EQ(std::count(table->begin(), table->end(), '\n'), 161);
}

// One window: track lengths in frames and bounds in samples go in, a frame range with its end left
// out is expected. A frame is 480 samples.
struct WindowCase {
    const char* name;
    std::vector<std::size_t> lengths;  // of the observations' tracks
    std::optional<std::uint64_t> sample_start;
    std::optional<std::uint64_t> sample_end;
    std::optional<PlotWindow> expected;  // nothing: the window is empty
};

void PrintTo(const WindowCase& c, std::ostream* os) {
    *os << c.name;
}

class pitch_study_outputs_window : public testing::TestWithParam<WindowCase> {};

TEST_P(pitch_study_outputs_window, Frames) {
    const WindowCase& c = GetParam();
    std::vector<PitchObservation> observations;
    observations.reserve(c.lengths.size());
    for (const std::size_t length : c.lengths) {
        // Only the length of a track matters to the window, so the values are all the same.
        observations.push_back(observation(StudyRandomness::Default, StudyTiming::Timed, 0,
                                           std::vector<float>(length, 200.0f)));
    }
    const auto window = plot_window(observations, c.sample_start, c.sample_end);
    if (c.expected) {
        ASSERT_TRUE(window.has_value()) << window.error().display();
        EXPECT_EQ(*window, *c.expected);
    } else {
        ASSERT_FALSE(window.has_value());
        // One message serves each empty case, whether the start lies past the tracks or there are
        // no tracks.
        EXPECT_EQ(window.error().display(),
                  "invalid timing: pitch-study plot window contains no acoustic frames");
    }
}

// Rounding the end up by adding 479 before dividing would wrap this value to 478 and give frame 0,
// not the cap at the track's length.
constexpr std::uint64_t kLastSample = UINT64_MAX;

// The end rounds up to a whole frame: 960 samples end at frame 2, 961 at frame 3. An end at or
// before the start is lifted to one frame past it, so 960 to 480 gives frames 2 to 3. The shortest
// track caps the end, so with lengths 10 and 6 a start of 2880 / 480 = 6 leaves nothing.
INSTANTIATE_TEST_SUITE_P(
    Table, pitch_study_outputs_window,
    testing::Values(
        WindowCase{
            "NoWindowCoversTheFirstTrack", {10, 10}, std::nullopt, std::nullopt, PlotWindow{0, 10}},
        WindowCase{"PartialLastFrameCounts", {10}, 480, 961, PlotWindow{1, 3}},
        WindowCase{"WholeFrames", {10}, 480, 960, PlotWindow{1, 2}},
        WindowCase{"StartOnly", {10}, 960, std::nullopt, PlotWindow{2, 10}},
        WindowCase{"EndOnly", {10}, std::nullopt, 480, PlotWindow{0, 1}},
        WindowCase{"EndBeforeStartGivesOneFrame", {10}, 960, 480, PlotWindow{2, 3}},
        WindowCase{"EndOfZeroGivesOneFrame", {10}, 0, 0, PlotWindow{0, 1}},
        WindowCase{"LargestEndDoesNotWrap", {10}, 0, kLastSample, PlotWindow{0, 10}},
        WindowCase{"StartAtTheEnd", {10}, 4800, std::nullopt, std::nullopt},
        WindowCase{"StartPastTheEnd", {10}, kLastSample, kLastSample, std::nullopt},
        WindowCase{"ShorterLaterTrackCapsTheEnd",
                   {10, 6, 8},
                   std::nullopt,
                   std::nullopt,
                   PlotWindow{0, 6}},
        WindowCase{"StartAtTheShortestEnd", {10, 6}, 2880, std::nullopt, std::nullopt},
        WindowCase{"NoObservations", {}, std::nullopt, std::nullopt, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// One path: the values from start up to but not including end are drawn into the area, and the
// text must match exactly.
struct PathCase {
    const char* name;
    std::vector<float> values;
    std::size_t start;
    std::size_t end;
    PlotArea area;
    std::string expected;
};

void PrintTo(const PathCase& c, std::ostream* os) {
    *os << c.name;
}

class pitch_study_outputs_path : public testing::TestWithParam<PathCase> {};

TEST_P(pitch_study_outputs_path, Data) {
    const PathCase& c = GetParam();
    EXPECT_EQ(svg_path(c.values, c.start, c.end, c.area), c.expected);
}

// Across 30 Hz and 260 units of height, 220 Hz lies at 48 + 260 * (245 - 220) / 30 = 264.67;
// higher values lie nearer the top.
constexpr PlotArea kArea{
    .left = 90, .top = 48, .width = 1160, .height = 260, .f0_min = 215, .f0_max = 245};

// The window's values spread over the full width: five values step by 1160 / 4 = 290, so index 1
// is at 90 + 290 = 380. A value of zero or below draws nothing, and the next voiced one starts
// again with M. A single value has no step to divide by and sits at the left edge.
INSTANTIATE_TEST_SUITE_P(
    Table, pitch_study_outputs_path,
    testing::Values(PathCase{"WorkedExample",
                             {0, 220, 230, 0, 240},
                             0,
                             5,
                             kArea,
                             "M380.00,264.67L670.00,178.00M1250.00,91.33"},
                    PathCase{"EmptyWindow", {220, 230}, 1, 1, kArea, ""},
                    PathCase{"OneValueStartsAtTheLeft", {0, 230}, 1, 2, kArea, "M90.00,178.00"},
                    PathCase{"NegativeValuesBreakTheLine",
                             {220, -1, 230, 240},
                             0,
                             4,
                             kArea,
                             "M90.00,264.67M863.33,178.00L1250.00,91.33"},
                    PathCase{"WindowInsideTheValues",
                             {999, 220, 230, 999},
                             1,
                             3,
                             kArea,
                             "M90.00,264.67L1250.00,178.00"}),
    [](const auto& info) { return std::string(info.param.name); });

// Two trials of each condition; the window is frames 1 to 4, where every
// default untimed track is unvoiced at one frame and every seeded untimed
// track at two, so their mean paths break there.
std::vector<PitchObservation> chart_observations() {
    using R = StudyRandomness;
    using T = StudyTiming;
    // Tests below pick entries by position: index 3 is default untimed, and the pair from index 6
    // is seeded untimed. Keep this order when adding tracks.
    return {
        observation(R::Default, T::Timed, 0, {0, 220, 221.5, 223, 0, 0}),
        observation(R::Default, T::Timed, 1, {0, 219, 222, 0, 0, 0}),
        observation(R::Default, T::Untimed, 0, {210, 215.25, 0, 230, 231, 0}),
        observation(R::Default, T::Untimed, 1, {211, 216, 0, 229.5, 232, 0}),
        observation(R::Seeded, T::Timed, 0, {0, 218.75, 224, 226, 0, 0}),
        observation(R::Seeded, T::Timed, 1, {0, 0, 224.5, 227, 228, 0}),
        observation(R::Seeded, T::Untimed, 0, {212, 214, 0, 0, 233, 240}),
        observation(R::Seeded, T::Untimed, 1, {209.5, 213, 0, 0, 300, 241}),
    };
}

// The golden comes from tests/data/make_chart_golden.py, which does the
// same arithmetic on its own.
TEST(pitch_study_outputs, ChartGolden) {
    const auto golden = velmora::base::read_file(VELMORA_TEST_DATA_DIR "/chart.svg");
    ASSERT_TRUE(golden.has_value());
    // Samples 480 to 2400 are frames 1 up to 5, so the values at index 0 and 5, such as 240 and
    // 241, are outside the chart.
    const auto chart = PitchStudy::to_svg(chart_observations(), 480, 2400);
    ASSERT_TRUE(chart.has_value()) << chart.error().display();
    EXPECT_EQ(*chart, *golden);
}

// The texts of the grid labels, in document order.
std::vector<std::string> grid_labels(const std::string& chart) {
    // Labels are recognised by their font size alone, which relies on no other text in the chart
    // being set at 12.
    static constexpr std::string_view kOpen = "font-size=\"12\">";
    std::vector<std::string> labels;
    // The position moves past the match before the next search, so the loop cannot find the same
    // label twice.
    for (std::size_t at = chart.find(kOpen); at != std::string::npos; at = chart.find(kOpen, at)) {
        at += kOpen.size();
        labels.push_back(chart.substr(at, chart.find('<', at) - at));
    }
    return labels;
}

// Frame 1 alone holds no voiced value: the range is 0 to 1, padded to 0 to
// 6, and the grid labels round 4.5 and 1.5 to even. An infinite value makes
// the range not finite as well.
TEST(pitch_study_outputs, ChartWithoutVoicedFrames) {
    // Five labels for each of the two panels, from the top down: 6, 4.5, 3, 1.5 and 0 before
    // rounding.
    const std::vector<std::string> expected = {"6 Hz", "4 Hz", "3 Hz", "2 Hz", "0 Hz",
                                               "6 Hz", "4 Hz", "3 Hz", "2 Hz", "0 Hz"};
    for (const float odd_one : {0.0f, std::numeric_limits<float>::infinity()}) {
        std::vector<PitchObservation> observations = chart_observations();
        for (PitchObservation& o : observations) {
            // The other frames keep their voiced values, which would widen the range if the chart
            // looked outside its window of frame 1.
            o.f0[1] = 0.0f;
        }
        // The infinity is in one default track only, yet both panels must show the same fallback
        // range.
        observations[3].f0[1] = odd_one;
        const auto chart = PitchStudy::to_svg(observations, 480, 960);
        ASSERT_TRUE(chart.has_value()) << chart.error().display();
        EXPECT_EQ(grid_labels(*chart), expected) << odd_one;
    }
}

// Dropping the last two entries removes seeded untimed. The default tracks are still complete, but
// the whole chart is refused rather than drawn with one panel.
TEST(pitch_study_outputs, ChartNeedsBothTimingsInEachPanel) {
    std::vector<PitchObservation> observations = chart_observations();
    observations.erase(observations.begin() + 6, observations.end());
    const auto chart = PitchStudy::to_svg(observations, std::nullopt, std::nullopt);
    ASSERT_FALSE(chart.has_value());
    EXPECT_EQ(chart.error().display(),
              "invalid timing: pitch study is missing an expected condition");
}

}  // namespace
}  // namespace quorvantel::study
