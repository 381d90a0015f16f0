/*
 * Exercises resolve_timing_with_observer, which either returns the score untouched when told to
 * skip, or asks a model for corrections phrase by phrase and then applies them to the whole score.
 * It runs over real model sets and over small structs that offer the same infer_timing method,
 * which lets the tests force failures. Errors are wrapped by stage: a failing phrase carries its
 * index and label range, while a failure in applying the corrections has a wrapper of its own. The
 * captured log is shared between tests, so they clear it before reading or after leaving events
 * behind.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "inference_fixture.hpp"
#include "quorvantel/synthesis/timing.hpp"
#include "quorvantel/synthesis/timing_model.hpp"

// The render's timing phase over model sets, stand-alone timing models and
// stand-in models.
namespace quorvantel::synthesis {
namespace {

namespace test = onnx::test;
using onnx::ComputeProvider;
using onnx::LoadOptions;
using onnx::ModelSet;
using onnx::Session;
using test::kPausesOnly;
using test::kTwoSung;
using test::MetricLog;

TEST(timing_inference, UnsungScoreRunsNoModel) {
    const score::Score score = test::plain_score(kPausesOnly);
    const auto expected = score.apply_timing_corrections(std::vector<float>(3, 0.0f));
    ASSERT_TRUE(expected.has_value());
    // An empty session would fail if it ran.
    ModelSet set = test::timing_only(Session{});
    test::captured_log().clear();
    progress::NoopObserver noop;
    EXPECT_EQ(synthesis::resolve_timing_with_observer(set, score, false, noop), expected);
    // The single event shows that corrections are applied even when no phrase was sung, and that
    // pauses log no phrase start or completion.
    EXPECT_EQ(test::messages(test::take_inference_events()),
              std::vector<std::string>{"timing corrections applied"});
}

TEST(timing_inference, ShiftedCorrectionsMoveLaterStarts) {
    const score::Score score = test::plain_score(kTwoSung);
    ModelSet set = test::timing_only(test::test_session("timing", "variants/timing_shifted.bin"));
    progress::NoopObserver noop;
    const auto timed = synthesis::resolve_timing_with_observer(set, score, false, noop);
    ASSERT_TRUE(timed.has_value()) << timed.error().display();
    const TimingModel model{test::test_session("timing", "variants/timing_shifted.bin"),
                            test::kTestRange};
    // The stand-alone model and the render's phase must give the same timing for the same session
    // file, so a change to one loop has to be made in the other as well.
    EXPECT_EQ(model.infer(score), timed);
    ASSERT_EQ(timed->labels.size(), score.labels.size());
    // The first label stays at 0 although its phrase is sung, so the shift shows only from label 1
    // on.
    EXPECT_EQ(timed->labels[0].start, 0);
    for (std::size_t i = 1; i < score.labels.size(); ++i) {
        SCOPED_TRACE(i);
        const auto& label = timed->labels[i];
        const bool sung = i != 2;  // the pause keeps a zero correction
        // The shift is 200'000 ticks, which is 20 ms at 100 ns per tick. Each start is compared
        // with its own original start, so shifts do not add up along the score.
        EXPECT_EQ(label.start, score.labels[i].start + (sung ? 200'000 : 0));
        EXPECT_EQ(label.start % 10'000, 0);  // whole milliseconds
        // At least 10 ms must lie between neighbouring starts, even where a shifted label is
        // followed by the unshifted pause.
        EXPECT_GE(label.start - timed->labels[i - 1].start, 100'000);
        // Labels stay contiguous: moving a start also moves the end of the label before it,
        // leaving neither gap nor overlap.
        EXPECT_EQ(timed->labels[i - 1].end, label.start);
    }
}

// Fails the phrase that starts at label `failing`.
struct FailingTiming {
    std::size_t failing = 0;
    // Adds up the labels passed in over all calls and is never reset, so use a new object for each
    // run.
    std::size_t seen = 0;
    std::expected<std::vector<float>, error::Error> infer_timing(
        std::span<const score::Label> labels) {
        seen += labels.size();
        // With failing = 2 the first phrase brings seen to 2 and passes; the second brings it to 4
        // and fails. Pause labels are not passed in, so they do not count towards seen.
        if (seen > failing) {
            return std::unexpected(error::Error(error::Inference{"timing", "broken phrase"}));
        }
        return std::vector<float>(labels.size(), 0.0f);
    }
};

// Answers the wrong number of corrections, or a non-finite one.
struct OddTiming {
    // Returned as it is for every phrase, whatever its length, so the test picks a size that does
    // or does not match.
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
    // Phrase numbers include pauses: the pause is phrase 1, so the second sung phrase is number 2
    // and covers labels 3 up to but not including 5. The displayed text leaves out the cause,
    // which is why the whole error is compared first.
    EXPECT_EQ(failed.error(),
              synthesis::phrase_error(2, 3, 5, error::Inference{"timing", "broken phrase"}));
    EXPECT_EQ(failed.error().display(), "failed to render phrase 2 (3..5)");
    EXPECT_EQ(log.metrics.size(), 1U);  // the first phrase only
    const auto events = test::take_inference_events();
    ASSERT_EQ(test::messages(events),
              (std::vector<std::string>{"timing phrase inference started",
                                        "timing phrase inference completed",
                                        "timing phrase inference started"}));
    ASSERT_NE(events[2].span(), nullptr);
    const auto& span = *events[2].span();
    EXPECT_EQ(*span.find("name")->as_string(), "timing.phrase");
    for (const auto& [field, value] : std::vector<std::pair<const char*, std::int64_t>>{
             {"phrase_index", 2}, {"label_start", 3}, {"label_end", 5}, {"phonemes", 2}}) {
        SCOPED_TRACE(field);
        // Event::number looks its field up under "fields", so the span object is wrapped in that
        // shape to reuse the same lookup.
        EXPECT_EQ(test::Event{velmora::json::Value(velmora::json::Object{{"fields", span}})}.number(
                      field),
                  value);
    }
    EXPECT_EQ(events[1].number("corrections"), 2);

    // The first phrase has two labels. One answer is too short, and the other has the right count
    // but holds an infinity, so it gets past the count check and fails on the value.
    const std::vector<std::pair<std::vector<float>, error::Error>> odd = {
        {{0.0f}, error::OutputShape{"timing", "2 corrections", "1 corrections"}},
        {{0.0f, std::numeric_limits<float>::infinity()}, error::NonFiniteOutput{"timing"}},
    };
    for (const auto& [answer, inner] : odd) {
        OddTiming model{answer};
        MetricLog metrics;
        const auto result = synthesis::resolve_timing_with_observer(model, score, false, metrics);
        ASSERT_FALSE(result.has_value());
        // The bad answer already stops the run at the first phrase, hence index 0 and labels 0 to
        // 2.
        EXPECT_EQ(result.error(), synthesis::phrase_error(0, 0, 2, inner));
        EXPECT_EQ(metrics.metrics.size(), 1U);  // reported before the count is checked
    }
    test::captured_log().clear();
}

TEST(timing_inference, SkipFlagAndMissingTimingModel) {
    const score::Score score = test::plain_score(kTwoSung);
    ASSERT_TRUE(test::initialize_real_runtime());
    LoadOptions options(1, ComputeProvider::Cpu);
    options.load_timing_model = false;
    options.ort_lib = test::real_runtime_path();
    auto set = ModelSet::load(test::kVoiceRoot / "no_timing", options);
    ASSERT_TRUE(set.has_value()) << set.error().display();
    progress::NoopObserver noop;

    test::captured_log().clear();
    // The skip flag wins before a model is looked for, so a set loaded without one is enough and
    // the score comes back unchanged.
    EXPECT_EQ(synthesis::resolve_timing_with_observer(*set, score, true, noop), score);
    const auto skipped = test::take_inference_events();
    ASSERT_EQ(test::messages(skipped),
              std::vector<std::string>{"using score timing; t.bin skipped"});
    EXPECT_EQ(skipped[0].target(), "quorvantel::synthesis");

    // The missing model is reported bare, without a phrase wrapper, and before any phrase start is
    // logged.
    EXPECT_EQ(synthesis::resolve_timing_with_observer(*set, score, false, noop).error(),
              error::Error(error::TimingModelUnavailable{}));
    EXPECT_TRUE(test::take_inference_events().empty());
}

TEST(timing_inference, TimingApplicationFailureIsWrapped) {
    // A correction of 10^30 s moves a boundary out of the tick range.
    const score::Score score = test::plain_score({{"a", 100'000}, {"i", 100'000}});
    // The value is finite and the count matches, so the phrase checks pass. Only the conversion to
    // ticks fails: 10^30 s is 10^37 ticks, while int64 ends near 9.2 * 10^18.
    OddTiming model{{0.0f, 1e30f}};
    MetricLog log;
    const auto result = synthesis::resolve_timing_with_observer(model, score, false, log);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), error::Error(error::TimingApplication{error::Error(
                                  error::ArithmeticOverflow{"rounding timing boundary"})}));
    test::captured_log().clear();
}

}  // namespace
}  // namespace quorvantel::synthesis
