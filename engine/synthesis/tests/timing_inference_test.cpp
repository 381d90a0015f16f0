/*
 * Checks the path from score labels to timing corrections, one stage at a time. timing_inputs
 * turns labels into four parallel arrays; run_timing validates those arrays, runs a session and
 * returns one correction per label together with the raw output width; TimingModel does this for
 * the sung phrases of a score and applies the result. The captured log is shared state and shows
 * whether a model ran, so events from earlier work must be cleared or taken before a case reads
 * it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "inference_fixture.hpp"
#include "quorvantel/synthesis/timing_inputs.hpp"
#include "quorvantel/synthesis/timing_model.hpp"

namespace quorvantel::synthesis {
namespace {

using namespace onnx;  // NOLINT(google-build-using-namespace)
namespace test = onnx::test;

using test::kPausesOnly;
using test::kTwoSung;
using test::MetricLog;
using test::Phone;

TEST(timing_inference, UnsungScoreRunsNoModel) {
    const score::Score score = test::plain_score(kPausesOnly);
    // The expectation goes through apply_timing_corrections with one zero per label instead of
    // using the score itself, so whatever that step does to boundaries is part of the comparison.
    const auto expected = score.apply_timing_corrections(std::vector<float>(3, 0.0f));
    ASSERT_TRUE(expected.has_value());
    // An empty session would fail if it ran.
    const TimingModel model{Session{}, test::kTestRange};
    MetricLog log;
    EXPECT_EQ(model.infer_with_observer(score, log), expected);
    EXPECT_TRUE(log.metrics.empty());
}

TEST(timing_inference, InputsOfOnePhrase) {
    auto labels = test::plain_score({{"a", 2'500'000, "C4"},
                                     {"N", 1'000'000, "C9"},
                                     {"pau", 10, "xx"},
                                     {"z", 100'000, "C1"}})
                      .labels;
    // A value other than zero in just one label shows that the ordinal is copied from its own
    // label: it must come back at index 1 and nowhere else.
    labels[1].onset = 3;
    const auto inputs = timing_inputs(labels, 48, 84);
    ASSERT_TRUE(inputs.has_value());
    // Phone z is the table's last entry, 39.
    EXPECT_EQ(inputs->phone_ids,
              (std::vector<std::int64_t>{labels[0].phone + 1, labels[1].phone + 1,
                                         labels[2].phone + 1, 40}));
    // C4 as is, C9 held at the top key (C6), no note 0, C1 held at the bottom key (C3).
    EXPECT_EQ(inputs->note_hz,
              (std::vector<float>{static_cast<float>(440.0 * std::pow(2.0, -9.0 / 12)),
                                  static_cast<float>(440.0 * std::pow(2.0, 15.0 / 12)), 0.0f,
                                  static_cast<float>(440.0 * std::pow(2.0, -21.0 / 12))}));
    // Label times are ticks of 100 ns, so 2'500'000 ticks become 0.25 s and 10 ticks become 1e-6
    // s. The very short pause keeps its true length and is not rounded to zero, which run_timing
    // would reject.
    EXPECT_EQ(inputs->durations_s, (std::vector<float>{0.25f, 0.1f, 1e-6f, 0.01f}));
    EXPECT_EQ(inputs->onset_ordinals, (std::vector<std::int64_t>{0, 3, 0, 0}));

    // No labels is not an error here: the result is a set of empty arrays. It is run_timing that
    // refuses those, as the "empty" case below shows.
    EXPECT_EQ(timing_inputs({}, 48, 84), TimingInputs{});
    score::Label overflowing = labels[0];
    // The duration would be 1 - (-2^63) = 2^63 + 1, which is above the int64 maximum of 2^63 - 1.
    // The subtraction has to be checked, because signed overflow is undefined behaviour.
    overflowing.start = std::numeric_limits<std::int64_t>::min();
    overflowing.end = 1;
    EXPECT_EQ(timing_inputs(std::span(&overflowing, 1), 48, 84).error(),
              error::Error(error::ArithmeticOverflow{"computing label duration"}));
    // The inputs come before the question of a timing model.
    EXPECT_EQ(infer_timing(test::timing_only(std::nullopt), std::span(&overflowing, 1)).error(),
              error::Error(error::ArithmeticOverflow{"computing label duration"}));
    // With labels that convert cleanly, the same set without a timing model now gets as far as the
    // model lookup and reports that instead of the overflow.
    EXPECT_EQ(infer_timing(test::timing_only(std::nullopt), labels).error(),
              error::Error(error::TimingModelUnavailable{}));
}

TEST(timing_inference, InputChecksComeBeforeTheRun) {
    const Session session = test::test_session("timing", "basic/t.bin");
    // Sits on the limits on purpose: ids 1 and 40 are both accepted while 0 and 41 fail, and
    // ordinals 0 and 7 are accepted while 8 fails. A frequency of 0.0 stands for a label without a
    // note.
    const TimingInputs valid{{1, 40}, {220.0f, 0.0f}, {0.1f, 0.2f}, {0, 7}};
    struct Case {
        const char* name;
        // A plain function pointer is enough because the lambdas capture nothing. Each one edits a
        // fresh copy of the valid inputs, so no change carries over into the next case.
        void (*change)(TimingInputs&);
        std::optional<std::string> failure;
    };
    // Bad ids, ordinals, frequencies and durations share one message, so these cases prove that
    // the input is refused but not which value was blamed. The case name in the trace tells them
    // apart.
    const std::string conditioning =
        "invalid timing: phoneme conditioning contains invalid IDs, ordinals, F0, or durations";
    const std::string arrays =
        "invalid timing: timing inputs require matching nonempty phoneme arrays";
    const std::vector<Case> cases = {
        {"valid, phone 39 as id 40", [](TimingInputs&) {}, std::nullopt},
        {"no note", [](TimingInputs& in) { in.note_hz[0] = 0.0f; }, std::nullopt},
        {"minus zero Hz", [](TimingInputs& in) { in.note_hz[0] = -0.0f; }, std::nullopt},
        {"id 0", [](TimingInputs& in) { in.phone_ids[0] = 0; }, conditioning},
        {"id 41", [](TimingInputs& in) { in.phone_ids[1] = 41; }, conditioning},
        {"onset 8", [](TimingInputs& in) { in.onset_ordinals[1] = 8; }, conditioning},
        {"negative Hz", [](TimingInputs& in) { in.note_hz[1] = -1.0f; }, conditioning},
        {"NaN Hz", [](TimingInputs& in) { in.note_hz[1] = std::nanf(""); }, conditioning},
        {"zero duration", [](TimingInputs& in) { in.durations_s[0] = 0.0f; }, conditioning},
        {"infinite duration",
         [](TimingInputs& in) { in.durations_s[0] = std::numeric_limits<float>::infinity(); },
         conditioning},
        {"empty", [](TimingInputs& in) { in = TimingInputs{}; }, arrays},
        {"short tau", [](TimingInputs& in) { in.durations_s.pop_back(); }, arrays},
        // Unequal lengths are found before bad values.
        {"short selectron with a bad id",
         [](TimingInputs& in) {
             in.onset_ordinals.pop_back();
             in.phone_ids[0] = 99;
         },
         arrays},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TimingInputs inputs = valid;
        c.change(inputs);
        test::captured_log().clear();
        const auto output = run_timing(session, inputs);
        // Taken before the branch so that both outcomes are checked against the log: a refused
        // input must leave no event at all, not even the start of a run.
        const auto events = test::messages(test::take_inference_events());
        if (c.failure) {
            ASSERT_FALSE(output.has_value());
            EXPECT_EQ(output.error().display(), *c.failure);
            EXPECT_TRUE(events.empty());
            continue;
        }
        ASSERT_TRUE(output.has_value()) << output.error().display();
        EXPECT_EQ(output->corrections, (std::vector<float>{0.0f, 0.0f}));
        // This model gives exactly one output value per label. OutputWidth covers models whose
        // output is longer or shorter.
        EXPECT_EQ(output->width, 2U);
        EXPECT_EQ(events,
                  (std::vector<std::string>{"ONNX inference started", "ONNX inference completed"}));
    }
}

// The model may return more values than there are labels but never fewer. The wide model adds
// four, so 1 label gives width 5 and 3 labels give 7; the corrections are still cut to the label
// count, while width reports the untrimmed size.
TEST(timing_inference, OutputWidth) {
    struct Case {
        const char* variant;
        std::size_t labels;
        std::optional<std::string> failure;
        std::uint64_t width;
    };
    const std::vector<Case> cases = {
        {"variants/timing_wide.bin", 1, std::nullopt, 5},
        {"variants/timing_wide.bin", 3, std::nullopt, 7},
        {"variants/timing_narrow.bin", 3,
         "timing output shape mismatch: expected [1,N], N >= 3, got [1, 2]", 0},
        {"variants/timing_nan.bin", 2, "non-finite output from timing", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.variant) + " " + std::to_string(c.labels));
        const Session session = test::test_session("timing", c.variant);
        TimingInputs inputs;
        for (std::size_t i = 0; i < c.labels; ++i) {
            inputs.phone_ids.push_back(1);
            inputs.note_hz.push_back(220.0f);
            inputs.durations_s.push_back(0.1f);
            inputs.onset_ordinals.push_back(0);
        }
        const auto output = run_timing(session, inputs);
        const auto events = test::take_inference_events();
        if (c.failure) {
            ASSERT_FALSE(output.has_value());
            EXPECT_EQ(output.error().display(), *c.failure);
            // Both failures concern the output, so the run has already started by then. The
            // completion event is missing because it is logged only once the output has passed its
            // checks.
            EXPECT_EQ(test::messages(events), std::vector<std::string>{"ONNX inference started"});
            continue;
        }
        ASSERT_TRUE(output.has_value()) << output.error().display();
        EXPECT_EQ(output->corrections, std::vector<float>(c.labels, 0.0f));
        EXPECT_EQ(output->width, c.width);
        ASSERT_EQ(events.size(), 2U);
        // The log counts the raw output, padding included, and not the corrections that are kept:
        // 7 for three labels on the wide model.
        EXPECT_EQ(events[1].number("output_values"), static_cast<std::int64_t>(c.width));
        EXPECT_GE(events[1].number("elapsed_ms"), 0);
    }
}

TEST(timing_inference, ScoreTimingReportsEachSungPhrase) {
    const score::Score score = test::plain_score(kTwoSung);
    const TimingModel model{test::test_session("timing", "variants/timing_wide.bin"),
                            test::kTestRange};
    MetricLog log;
    const auto timed = model.infer_with_observer(score, log);
    ASSERT_TRUE(timed.has_value()) << timed.error().display();
    // Five labels need five corrections although the model sees only two phrases of two; the pause
    // between them is filled with a zero. The wide model's extra values must not leak in, or later
    // labels would get the wrong entries.
    EXPECT_EQ(timed, score.apply_timing_corrections(std::vector<float>(5, 0.0f)));
    // One report per sung phrase. The pause between them produces none, so the second entry
    // belongs to the phrase after it.
    ASSERT_EQ(log.metrics.size(), 2U);
    EXPECT_EQ(log.metrics[0].phones, 2U);
    EXPECT_EQ(log.metrics[0].frames, 14U);
    EXPECT_EQ(log.metrics[1].phones, 2U);
    EXPECT_EQ(log.metrics[1].frames, 12U);
    EXPECT_EQ(log.metrics[1].notes, 0U);
    EXPECT_EQ(log.metrics[1].phase, progress::RenderPhase::Timing);
    // The same loop without an observer.
    EXPECT_EQ(model.infer(score), timed);
}

}  // namespace
}  // namespace quorvantel::synthesis
