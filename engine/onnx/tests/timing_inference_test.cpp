#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "inference_fixture.hpp"
#include "quorvantel/onnx/timing.hpp"
#include "quorvantel/onnx/timing_model.hpp"
#include "quorvantel/synthesis/timing.hpp"

namespace quorvantel::onnx {
namespace {

using test::Phone;

// Counts metrics as the studio's observer would see them.
struct MetricLog {
    std::vector<synthesis::PhraseInferenceMetric> metrics;
    // Progress is dropped, since these tests judge only the metrics.
    void progress(const synthesis::PhraseProgressUpdate&) {}
    void inference_metric(const synthesis::PhraseInferenceMetric& m) { metrics.push_back(m); }
    // Never asks to stop, so a run ends only by finishing or failing.
    bool is_cancelled() const { return false; }
};

// Durations are in ticks of 100 ns, so 300'000 is 30 ms. None of these three phones is sung.
const std::vector<Phone> kPausesOnly = {{"pau", 300'000}, {"br", 200'000}, {"sil", 500'000}};
// Phrases: [0,2) sung, [2,3) pause, [3,5) sung.
const std::vector<Phone> kTwoSung = {
    {"k", 400'000}, {"a", 1'000'000}, {"pau", 500'000}, {"s", 300'000}, {"o", 900'000}};

TEST(timing_inference, UnsungScoreRunsNoModel) {
    const score::Score score = test::plain_score(kPausesOnly);
    // The yardstick is the score with zero corrections applied, not the untouched score, because
    // an unsung score still goes through that step.
    const auto expected = score.apply_timing_corrections(std::vector<float>(3, 0.0f));
    ASSERT_TRUE(expected.has_value());
    // An empty session would fail if it ran.
    const TimingModel model{Session{}, test::kTestRange};
    MetricLog log;
    EXPECT_EQ(model.infer_with_observer(score, log), expected);
    EXPECT_TRUE(log.metrics.empty());

    ModelSet set = test::timing_only(Session{});
    // Drops earlier events, so that the exact comparison below sees this run alone.
    test::captured_log().clear();
    synthesis::NoopObserver noop;
    EXPECT_EQ(synthesis::resolve_timing_with_observer(set, score, false, noop), expected);
    // The single message shows that the corrections were applied without any phrase having been
    // started.
    EXPECT_EQ(test::messages(test::take_inference_events()),
              std::vector<std::string>{"timing corrections applied"});
}

TEST(timing_inference, InputsOfOnePhrase) {
    auto labels = test::plain_score({{"a", 2'500'000, "C4"},
                                     {"N", 1'000'000, "C9"},
                                     {"pau", 10, "xx"},
                                     {"z", 100'000, "C1"}})
                      .labels;
    // Set by hand to a value other than zero, so that its way into selectron can be seen.
    labels[1].onset = 3;
    // The range is given in MIDI keys, and a key becomes 440 * 2^((key - 69) / 12) Hz. The top key
    // 84 thus gives the exponent 15/12 and the bottom key 48 gives -21/12.
    const auto inputs = timing_inputs(labels, 48, 84);
    ASSERT_TRUE(inputs.has_value());
    // Phone z is the table's last entry, 39.
    EXPECT_EQ(inputs->electron, (std::vector<std::int64_t>{labels[0].phone + 1, labels[1].phone + 1,
                                                           labels[2].phone + 1, 40}));
    // C4 as is, C9 held at the top key (C6), no note 0, C1 held at the bottom key (C3).
    EXPECT_EQ(inputs->muon,
              (std::vector<float>{static_cast<float>(440.0 * std::pow(2.0, -9.0 / 12)),
                                  static_cast<float>(440.0 * std::pow(2.0, 15.0 / 12)), 0.0f,
                                  static_cast<float>(440.0 * std::pow(2.0, -21.0 / 12))}));
    // Ticks divided by 10'000'000 give seconds: 2'500'000 becomes 0.25, and the 10 ticks of the
    // pause become 1e-6, not zero.
    EXPECT_EQ(inputs->tau, (std::vector<float>{0.25f, 0.1f, 1e-6f, 0.01f}));
    EXPECT_EQ(inputs->selectron, (std::vector<std::int64_t>{0, 3, 0, 0}));

    // No labels is no error at this stage. Empty arrays are refused later, by run_timing.
    EXPECT_EQ(timing_inputs({}, 48, 84), TimingInputs{});
    // The lowest start with an end of 1 makes a length of 2^63 + 1, more than a signed 64-bit
    // value holds, so the subtraction has to be checked.
    score::Label overflowing = labels[0];
    overflowing.start = std::numeric_limits<std::int64_t>::min();
    overflowing.end = 1;
    EXPECT_EQ(timing_inputs(std::span(&overflowing, 1), 48, 84).error(),
              error::Error(error::ArithmeticOverflow{"computing label duration"}));
    // The inputs come before the question of a timing model.
    EXPECT_EQ(test::timing_only(std::nullopt).infer_timing(std::span(&overflowing, 1)).error(),
              error::Error(error::ArithmeticOverflow{"computing label duration"}));
    EXPECT_EQ(test::timing_only(std::nullopt).infer_timing(labels).error(),
              error::Error(error::TimingModelUnavailable{}));
}

TEST(timing_inference, InputChecksComeBeforeTheRun) {
    const Session session = test::test_session("timing", "basic/t.bin");
    // The ids 1 and 40 and the onsets 0 and 7 are the outermost accepted values, so the cases
    // below need only one step to leave the range.
    const TimingInputs valid{{1, 40}, {220.0f, 0.0f}, {0.1f, 0.2f}, {0, 7}};
    struct Case {
        const char* name;
        void (*change)(TimingInputs&);
        std::optional<std::string> failure;
    };
    // All bad values share this message, so a case shows that its input is refused but not which
    // check refused it. NaN needs care, as it compares false with any bound.
    const std::string conditioning =
        "invalid timing: phoneme conditioning contains invalid IDs, ordinals, F0, or durations";
    const std::string arrays =
        "invalid timing: timing inputs require matching nonempty phoneme arrays";
    const std::vector<Case> cases = {
        {"valid, phone 39 as id 40", [](TimingInputs&) {}, std::nullopt},
        {"no note", [](TimingInputs& in) { in.muon[0] = 0.0f; }, std::nullopt},
        {"minus zero Hz", [](TimingInputs& in) { in.muon[0] = -0.0f; }, std::nullopt},
        {"id 0", [](TimingInputs& in) { in.electron[0] = 0; }, conditioning},
        {"id 41", [](TimingInputs& in) { in.electron[1] = 41; }, conditioning},
        {"onset 8", [](TimingInputs& in) { in.selectron[1] = 8; }, conditioning},
        {"negative Hz", [](TimingInputs& in) { in.muon[1] = -1.0f; }, conditioning},
        {"NaN Hz", [](TimingInputs& in) { in.muon[1] = std::nanf(""); }, conditioning},
        {"zero duration", [](TimingInputs& in) { in.tau[0] = 0.0f; }, conditioning},
        {"infinite duration",
         [](TimingInputs& in) { in.tau[0] = std::numeric_limits<float>::infinity(); },
         conditioning},
        {"empty", [](TimingInputs& in) { in = TimingInputs{}; }, arrays},
        {"short tau", [](TimingInputs& in) { in.tau.pop_back(); }, arrays},
        // Unequal lengths are found before bad values.
        {"short selectron with a bad id",
         [](TimingInputs& in) {
             // Both faults at once: the message that comes back tells which check runs first.
             in.selectron.pop_back();
             in.electron[0] = 99;
         },
         arrays},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case changes its own copy, so no change carries over to the next.
        TimingInputs inputs = valid;
        c.change(inputs);
        test::captured_log().clear();
        const auto output = ModelSet::run_timing(session, inputs);
        const auto events = test::messages(test::take_inference_events());
        // A refused input leaves no started event, which proves that the check came before the
        // run.
        if (c.failure) {
            ASSERT_FALSE(output.has_value());
            EXPECT_EQ(output.error().display(), *c.failure);
            EXPECT_TRUE(events.empty());
            continue;
        }
        ASSERT_TRUE(output.has_value()) << output.error().display();
        EXPECT_EQ(output->corrections, (std::vector<float>{0.0f, 0.0f}));
        EXPECT_EQ(output->width, 2U);
        EXPECT_EQ(events,
                  (std::vector<std::string>{"ONNX inference started", "ONNX inference completed"}));
    }
}

TEST(timing_inference, OutputWidth) {
    struct Case {
        const char* variant;
        std::size_t labels;
        std::optional<std::string> failure;
        std::uint64_t width;
    };
    // The wide model answers four values more than it has labels: 1 gives 5 and 3 gives 7. Extra
    // values are accepted, too few are not.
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
        // Every label gets the same valid entry, so a failure can only come from the model's
        // output.
        for (std::size_t i = 0; i < c.labels; ++i) {
            inputs.electron.push_back(1);
            inputs.muon.push_back(220.0f);
            inputs.tau.push_back(0.1f);
            inputs.selectron.push_back(0);
        }
        const auto output = ModelSet::run_timing(session, inputs);
        // Taken before the branch, so that a failed case leaves nothing behind for the exact
        // comparison in the next one.
        const auto events = test::take_inference_events();
        if (c.failure) {
            ASSERT_FALSE(output.has_value());
            EXPECT_EQ(output.error().display(), *c.failure);
            // Started without completed: the model ran, and its output was refused afterwards.
            EXPECT_EQ(test::messages(events), std::vector<std::string>{"ONNX inference started"});
            continue;
        }
        ASSERT_TRUE(output.has_value()) << output.error().display();
        // The corrections are cut to one per label, while width keeps the model's full count.
        // Three labels give 3 corrections and a width of 7.
        EXPECT_EQ(output->corrections, std::vector<float>(c.labels, 0.0f));
        EXPECT_EQ(output->width, c.width);
        ASSERT_EQ(events.size(), 2U);
        EXPECT_EQ(events[1].number("output_values"), static_cast<std::int64_t>(c.width));
        // A short run may round down to 0 ms, so zero is allowed.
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
    // The surplus values of the wide model must not reach the score. The result equals five zero
    // corrections, one for each label including the pause.
    EXPECT_EQ(timed, score.apply_timing_corrections(std::vector<float>(5, 0.0f)));
    // One metric for each sung phrase, and none for the pause between them.
    ASSERT_EQ(log.metrics.size(), 2U);
    EXPECT_EQ(log.metrics[0].phones, 2U);
    // A frame is 100'000 ticks, or 10 ms: 400'000 + 1'000'000 ticks make 14 frames, and the second
    // phrase's 1'200'000 make 12.
    EXPECT_EQ(log.metrics[0].frames, 14U);
    EXPECT_EQ(log.metrics[1].phones, 2U);
    EXPECT_EQ(log.metrics[1].frames, 12U);
    EXPECT_EQ(log.metrics[1].notes, 0U);
    EXPECT_EQ(log.metrics[1].phase, synthesis::RenderPhase::Timing);
    // The same loop without an observer.
    EXPECT_EQ(model.infer(score), timed);
}

TEST(timing_inference, ShiftedCorrectionsMoveLaterStarts) {
    const score::Score score = test::plain_score(kTwoSung);
    ModelSet set = test::timing_only(test::test_session("timing", "variants/timing_shifted.bin"));
    synthesis::NoopObserver noop;
    const auto timed = synthesis::resolve_timing_with_observer(set, score, false, noop);
    ASSERT_TRUE(timed.has_value()) << timed.error().display();
    const TimingModel model{test::test_session("timing", "variants/timing_shifted.bin"),
                            test::kTestRange};
    EXPECT_EQ(model.infer(score), timed);
    ASSERT_EQ(timed->labels.size(), score.labels.size());
    // The first start stays at 0 although the model answers 0.02 for it too.
    EXPECT_EQ(timed->labels[0].start, 0);
    for (std::size_t i = 1; i < score.labels.size(); ++i) {
        SCOPED_TRACE(i);
        const auto& label = timed->labels[i];
        const bool sung = i != 2;  // the pause keeps a zero correction
        // 0.02 s is 200'000 ticks. The starts 0, 400'000, 1'400'000, 1'900'000 and 2'200'000
        // become 0, 600'000, 1'400'000, 2'100'000 and 2'400'000.
        EXPECT_EQ(label.start, score.labels[i].start + (sung ? 200'000 : 0));
        EXPECT_EQ(label.start % 10'000, 0);  // whole milliseconds
        // Neighbouring starts stay at least 10 ms apart.
        EXPECT_GE(label.start - timed->labels[i - 1].start, 100'000);
        // Labels stay contiguous: moving a start moves the end of the label before it.
        EXPECT_EQ(timed->labels[i - 1].end, label.start);
    }
}

// Fails the phrase that starts at label `failing`.
struct FailingTiming {
    std::size_t failing = 0;
    // Adds up the labels handed to this object, which leaves out pauses, and lasts across calls.
    // With failing = 2 the first phrase brings it to 2 and passes, and the second brings it to 4
    // and fails. Use a new object for each run.
    std::size_t seen = 0;
    std::expected<std::vector<float>, error::Error> infer_timing(
        std::span<const score::Label> labels) {
        seen += labels.size();
        if (seen > failing) {
            return std::unexpected(error::Error(error::Inference{"timing", "broken phrase"}));
        }
        return std::vector<float>(labels.size(), 0.0f);
    }
};

// Answers the wrong number of corrections, or a non-finite one.
struct OddTiming {
    // Returned whatever the labels are, so its length has to be chosen against the first sung
    // phrase.
    std::vector<float> answer;
    std::expected<std::vector<float>, error::Error> infer_timing(std::span<const score::Label>) {
        return answer;
    }
};

TEST(timing_inference, RenderWrapsPhraseFailures) {
    const score::Score score = test::plain_score(kTwoSung);
    MetricLog log;
    FailingTiming failing{2};
    test::captured_log().clear();
    const auto failed = synthesis::resolve_timing_with_observer(failing, score, false, log);
    ASSERT_FALSE(failed.has_value());
    // The pause counts as a phrase, so the second sung phrase has index 2 and covers labels 3 up
    // to but not including 5.
    EXPECT_EQ(failed.error(),
              synthesis::phrase_error(2, 3, 5, error::Inference{"timing", "broken phrase"}));
    // The text does not name the inner cause, so only the comparison of whole errors above covers
    // it.
    EXPECT_EQ(failed.error().display(), "failed to render phrase 2 (3..5)");
    EXPECT_EQ(log.metrics.size(), 1U);  // the first phrase only
    const auto events = test::take_inference_events();
    ASSERT_EQ(test::messages(events),
              (std::vector<std::string>{"timing phrase inference started",
                                        "timing phrase inference completed",
                                        "timing phrase inference started"}));
    // Asserted first because the span is dereferenced right after.
    ASSERT_NE(events[2].span(), nullptr);
    const auto& span = *events[2].span();
    EXPECT_EQ(*span.find("name")->as_string(), "timing.phrase");
    for (const auto& [field, value] : std::vector<std::pair<const char*, std::int64_t>>{
             {"phrase_index", 2}, {"label_start", 3}, {"label_end", 5}, {"phonemes", 2}}) {
        SCOPED_TRACE(field);
        // number() reads from an event's fields, so the span is wrapped as the fields of a made-up
        // event.
        EXPECT_EQ(test::Event{velmora::json::Value(velmora::json::Object{{"fields", span}})}.number(
                      field),
                  value);
    }
    EXPECT_EQ(events[1].number("corrections"), 2);

    // The first phrase has two labels: one answer is too few, and two answers with an infinity
    // pass the count but not the finite check.
    const std::vector<std::pair<std::vector<float>, error::Error>> odd = {
        {{0.0f}, error::OutputShape{"timing", "2 corrections", "1 corrections"}},
        {{0.0f, std::numeric_limits<float>::infinity()}, error::NonFiniteOutput{"timing"}},
    };
    for (const auto& [answer, inner] : odd) {
        OddTiming model{answer};
        MetricLog metrics;
        const auto result = synthesis::resolve_timing_with_observer(model, score, false, metrics);
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error(), synthesis::phrase_error(0, 0, 2, inner));
        EXPECT_EQ(metrics.metrics.size(), 1U);  // reported before the count is checked
    }
    // Leaves the shared log empty for the tests that follow.
    test::captured_log().clear();
}

TEST(timing_inference, SkipFlagAndMissingTimingModel) {
    const score::Score score = test::plain_score(kTwoSung);
    ASSERT_TRUE(test::initialize_real_runtime());
    LoadOptions options(1, ComputeProvider::Cpu);
    // The no_timing voice has no t.bin, so the set must be loaded without asking for it.
    options.load_timing_model = false;
    options.ort_lib = test::real_runtime_path();
    auto set = ModelSet::load(test::kVoiceRoot / "no_timing", options);
    ASSERT_TRUE(set.has_value()) << set.error().display();
    synthesis::NoopObserver noop;

    test::captured_log().clear();
    // The skip flag returns the score as it was, and the missing model does not matter.
    EXPECT_EQ(synthesis::resolve_timing_with_observer(*set, score, true, noop), score);
    const auto skipped = test::take_inference_events();
    ASSERT_EQ(test::messages(skipped),
              std::vector<std::string>{"using score timing; t.bin skipped"});
    EXPECT_EQ(skipped[0].target(), "quorvantel::synthesis");

    // Without the flag the missing model is an error, returned bare and not wrapped as a phrase
    // failure. No event follows, so it is found before a phrase is started.
    EXPECT_EQ(synthesis::resolve_timing_with_observer(*set, score, false, noop).error(),
              error::Error(error::TimingModelUnavailable{}));
    EXPECT_TRUE(test::take_inference_events().empty());
}

TEST(timing_inference, TimingApplicationFailureIsWrapped) {
    // A correction of 10^30 s moves a boundary out of the tick range.
    const score::Score score = test::plain_score({{"a", 100'000}, {"i", 100'000}});
    // 1e30 is finite and so gets past the output check. Only its conversion to 1e37 ticks leaves
    // the 64-bit range.
    OddTiming model{{0.0f, 1e30f}};
    MetricLog log;
    const auto result = synthesis::resolve_timing_with_observer(model, score, false, log);
    ASSERT_FALSE(result.has_value());
    // Applying corrections concerns the score as a whole, so the error carries no phrase index.
    EXPECT_EQ(result.error(), error::Error(error::TimingApplication{error::Error(
                                  error::ArithmeticOverflow{"rounding timing boundary"})}));
    test::captured_log().clear();
}

}  // namespace
}  // namespace quorvantel::onnx
