/*
 * Runs test pitch models over hand-made scores and checks the F0 track, the metrics, the logged
 * events and the error texts that come back. The first half covers inference: sung phrases take
 * the model's values at their own frames, pauses stay at 0 Hz, and a run can be narrowed to the
 * phrase that holds one frame. The second half covers F0 selection, where a predicted track passes
 * through a chain of hooks that edit it in place. The captured log is shared between tests, so the
 * ones that read events by position empty it first.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "inference_fixture.hpp"
#include "quorvantel/hooks/chain.hpp"
#include "quorvantel/hooks/plugin.hpp"
#include "quorvantel/synthesis/acoustic_inputs.hpp"
#include "quorvantel/synthesis/f0_selection.hpp"
#include "quorvantel/synthesis/pitch_model.hpp"

namespace quorvantel::synthesis {
namespace {

using namespace onnx;  // NOLINT(google-build-using-namespace)
namespace test = onnx::test;

using test::Phone;

// Records metrics and progress; cancelled from the start, which pitch
// inference never asks.
struct Recorder {
    std::vector<progress::PhraseInferenceMetric> metrics;
    std::size_t progress_reports = 0;
    // Counted, not ignored, because a pitch pass must record metrics without reporting progress;
    // the phrase test expects this to stay at 0.
    void progress(const progress::PhraseProgressUpdate&) { ++progress_reports; }
    void inference_metric(const progress::PhraseInferenceMetric& m) { metrics.push_back(m); }
    bool is_cancelled() const { return true; }
};

// Equal temperament around key 69 at 440 Hz: key 60 gives 440 * 2^(-9/12), about 261.63 Hz. The
// sum is done in double and narrowed once at the end, which matters because the tests compare
// tracks with exact equality.
float hz(int key) {
    return static_cast<float>(440.0 * std::pow(2.0, (key - 69) / 12.0));
}

// Phrases: [k a br] sung over frames 0-17, [s o] sung over 17-29 (split at
// the breath), [pau] 29-34, [i] sung 34-39.
const std::vector<Phone> kPhrases = {
    {"k", 400'000, "C4"}, {"a", 1'000'000, "C4"}, {"br", 300'000, "xx"}, {"s", 300'000, "E4"},
    {"o", 900'000, "E4"}, {"pau", 500'000, "xx"}, {"i", 500'000, "G4"}};

// The tests that expect exact note frequencies use pitch_no_random.bin; the other variants each
// provoke one particular output.
PitchModel pitch_model(const char* relative) {
    return PitchModel{test::test_session("pitch", relative), test::kTestRange};
}

// The rows last 30, 25 and 10 ms, 65 ms together, which at 10 ms a frame comes to the 7 frames
// expected below.
TEST(pitch_inference, SilentScoreRunsNoModel) {
    const score::Score score =
        test::plain_score({{"pau", 300'000}, {"sil", 250'000}, {"br", 100'000}});
    const PitchModel model{Session{}, test::kTestRange};  // fails if it ran
    Recorder recorder;
    const auto f0 = model.infer_with_observer(score.acoustic_labels, score, recorder);
    ASSERT_TRUE(f0.has_value()) << f0.error().display();
    EXPECT_EQ(*f0, std::vector<float>(7, 0.0f));
    EXPECT_TRUE(recorder.metrics.empty());
}

TEST(pitch_inference, PhrasesArePlacedWithOneMetricEach) {
    const score::Score score = test::plain_score(kPhrases);
    const PitchModel model = pitch_model("variants/pitch_no_random.bin");
    Recorder recorder;
    // The events are read by index further down, so anything logged earlier would shift them.
    test::captured_log().clear();
    const auto f0 = model.infer_with_observer(score.acoustic_labels, score, recorder);
    ASSERT_TRUE(f0.has_value()) << f0.error().display();
    std::vector<float> expected(39, 0.0f);
    // The first phrase covers 17 frames, but only k (4) and a (10) carry a pitch, so the fill
    // stops at 14 and the breath keeps its 0.
    std::fill(expected.begin(), expected.begin() + 14, hz(60));
    std::fill(expected.begin() + 17, expected.begin() + 29, hz(64));
    std::fill(expected.begin() + 34, expected.end(), hz(67));
    EXPECT_EQ(*f0, expected);  // the breath's 0 Hz stays unvoiced
    // Three sung phrases give three metrics; the pause at frames 29-34 gives none. Breaths count
    // as part of the phrase they close, hence 3 phones and 17 frames for the first.
    ASSERT_EQ(recorder.metrics.size(), 3U);
    EXPECT_EQ(recorder.metrics[0].phones, 3U);
    EXPECT_EQ(recorder.metrics[0].frames, 17U);
    EXPECT_EQ(recorder.metrics[1].phones, 2U);
    EXPECT_EQ(recorder.metrics[1].frames, 12U);
    EXPECT_EQ(recorder.metrics[2].frames, 5U);
    // A plain score has labels but no authored notes, so the count is 0 although the phrase is
    // sung.
    EXPECT_EQ(recorder.metrics[2].notes, 0U);
    EXPECT_EQ(recorder.metrics[2].phase, progress::RenderPhase::Pitch);
    EXPECT_EQ(recorder.progress_reports, 0U);

    // Per phrase: the pre-pitch diagnostic, then the run inside its span.
    const auto events = test::take_inference_events();
    // Three events for each of three phrases. Index 5 is therefore the completion event of the
    // second phrase, whose 12 output values are its frames 17-29.
    ASSERT_EQ(events.size(), 9U);
    EXPECT_EQ(events[0].message(), "pre-pitch acoustic input (LAB-only; no private authored rows)");
    EXPECT_EQ(events[1].message(), "ONNX inference started");
    EXPECT_EQ(events[2].message(), "ONNX inference completed");
    EXPECT_EQ(events[5].number("output_values"), 12);
    ASSERT_NE(events[5].span(), nullptr);
    // The span is a bare JSON object, while Event looks its values up under "fields". Wrapping it
    // that way lets the same text() and number() accessors read the span.
    const test::Event span{
        velmora::json::Value(velmora::json::Object{{"fields", *events[5].span()}})};
    EXPECT_EQ(span.text("name"), "pitch.phrase");
    EXPECT_EQ(span.number("phonemes"), 2);
    EXPECT_EQ(span.number("frames"), 12);

    // The plain entry point is the same pass.
    EXPECT_EQ(model.infer(score, score), f0);
}

// Five frames, one for each expected value. The top of the range is 2000 Hz: 1999.9 just below it
// comes through exactly, and nothing in the track exceeds the limit.
TEST(pitch_inference, ClampsPredictedValues) {
    const score::Score score = test::plain_score({{"a", 500'000}});
    const auto f0 = pitch_model("variants/pitch_clamp_values.bin").infer(score, score);
    ASSERT_TRUE(f0.has_value()) << f0.error().display();
    EXPECT_EQ(*f0, (std::vector<float>{0.0f, 40.0f, 1999.9f, 2000.0f, 2000.0f}));
}

// Calls infer_pitch_track directly, since the focus frame is an argument of that function. Focus
// and result both count frames of the whole score, not of the phrase.
TEST(pitch_inference, FocusFrameRunsItsPhraseOnly) {
    const score::Score score = test::plain_score(kPhrases);
    const PitchModel model = pitch_model("variants/pitch_no_random.bin");
    struct Case {
        std::uint64_t focus;
        std::size_t first;  // the frames the phrase fills
        std::size_t last;
        float value;
    };
    const std::vector<Case> cases = {
        {0, 0, 17, hz(60)},    // the first frame of the first phrase
        {17, 17, 29, hz(64)},  // the first phrase's end is the next one's start
        {38, 34, 39, hz(67)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.focus);
        Recorder recorder;
        const auto f0 = infer_pitch_track(model.session, 48, 84, score.acoustic_labels, score,
                                          recorder, c.focus);
        ASSERT_TRUE(f0.has_value()) << f0.error().display();
        // A single metric shows that the other two phrases were not run, and not merely left out
        // of the result.
        ASSERT_EQ(recorder.metrics.size(), 1U);
        for (std::size_t i = 0; i < f0->size(); ++i) {
            // The first phrase ends in the breath, so its frames 14-16 lie inside [0, 17) yet must
            // be 0. The other two phrases have no unvoiced tail and need no exception.
            const bool inside = i >= c.first && i < c.last && !(c.first == 0 && i >= 14);
            EXPECT_EQ((*f0)[i], inside ? c.value : 0.0f) << i;
        }
    }
    // Frame 30 falls in the pause at 29-34, 39 is one past the last frame and 1000 is far beyond
    // it. No sung phrase holds any of them, so each gives the same error and nothing runs.
    for (const std::uint64_t silent : {30U, 39U, 1000U}) {
        Recorder recorder;
        const auto f0 = infer_pitch_track(model.session, 48, 84, score.acoustic_labels, score,
                                          recorder, silent);
        ASSERT_FALSE(f0.has_value());
        EXPECT_EQ(f0.error().display(), "invalid timing: acoustic frame " + std::to_string(silent) +
                                            " lies outside the full track");
        EXPECT_TRUE(recorder.metrics.empty());
    }
    test::captured_log().clear();
}

TEST(pitch_inference, TimedDurationsDriveTheAlignment) {
    // Untimed "a" and "i" of 10 frames each; timed 5 and 15.
    const score::Score score = test::plain_score({{"a", 1'000'000, "C4"}, {"i", 1'000'000, "E4"}});
    const score::Score timed = test::plain_score({{"a", 500'000, "C4"}, {"i", 1'500'000, "E4"}});
    // The first labels give the score's durations, the second the timed ones, and 20 is the frame
    // count of both. The inputs keep the two sets of durations apart: 0.1 s each against 0.05 s
    // and 0.15 s.
    const auto inputs =
        acoustic_inputs(score.acoustic_labels, timed.acoustic_labels, 20, test::kTestRange);
    ASSERT_TRUE(inputs.has_value());
    EXPECT_EQ(inputs->timed_durations_s, (std::vector<float>{0.05f, 0.15f}));
    EXPECT_EQ(inputs->durations_s, (std::vector<float>{0.1f, 0.1f}));
    EXPECT_EQ(inputs->frame_alignment.size(), 20U);

    const auto f0 = pitch_model("variants/pitch_no_random.bin").infer(score, timed);
    ASSERT_TRUE(f0.has_value()) << f0.error().display();
    // The note changes at frame 5, where the timed "a" ends. Had the score's own durations placed
    // the frames, the change would come at frame 10.
    std::vector<float> expected(20, hz(64));
    std::fill(expected.begin(), expected.begin() + 5, hz(60));
    EXPECT_EQ(*f0, expected);
    test::captured_log().clear();
}

TEST(pitch_inference, ModelAndInputFailures) {
    const score::Score score = test::plain_score({{"a", 300'000}});
    struct Case {
        const char* variant;
        std::string failure;
    };
    // The label lasts 30 ms, so three values are expected. The [1, 3] output holds three values
    // too and is still refused, because the shape has to match and not just the count.
    const std::vector<Case> cases = {
        {"variants/pitch_photon_short.bin", "pitch output shape mismatch: expected [3], got [2]"},
        {"variants/pitch_photon_2d.bin", "pitch output shape mismatch: expected [3], got [1, 3]"},
        {"variants/pitch_nan.bin", "non-finite output from pitch"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.variant);
        const auto f0 = pitch_model(c.variant).infer(score, score);
        ASSERT_FALSE(f0.has_value());
        EXPECT_EQ(f0.error().display(), c.failure);
    }
    // One label against two. The model file here is an ordinary one, so the error comes from
    // comparing the inputs and not from the model's output.
    const score::Score longer = test::plain_score({{"a", 300'000}, {"i", 300'000}});
    const auto mismatch = pitch_model("basic/p.bin").infer(score, longer);
    ASSERT_FALSE(mismatch.has_value());
    EXPECT_EQ(mismatch.error().display(),
              "invalid timing: score and timed acoustic labels have different lengths");
    test::captured_log().clear();
}

// ---- F0 selection ----

// Whether `text` is `prefix`, one or more digits, `decimals` digits after
// a dot, then `suffix`.
bool decimal_between(std::string_view text, std::string_view prefix, std::size_t decimals,
                     std::string_view suffix) {
    // The size test catches a prefix and suffix that overlap: "abc" starts with "ab" and ends with
    // "bc" but is shorter than the two together. Without it the length computed below would wrap
    // around, as it is unsigned.
    if (!text.starts_with(prefix) || !text.ends_with(suffix) ||
        text.size() < prefix.size() + suffix.size()) {
        return false;
    }
    const std::string_view number =
        text.substr(prefix.size(), text.size() - prefix.size() - suffix.size());
    const auto dot = number.find('.');
    // For "12.34" the size is 5 and the dot is at 2, leaving 5 - 2 - 1 = 2 decimals. A dot at
    // position 0 is refused because at least one digit must come before it.
    if (dot == std::string_view::npos || dot == 0 || number.size() - dot - 1 != decimals) {
        return false;
    }
    // Only the first dot is exempt, so a second one fails here as a non-digit.
    for (std::size_t i = 0; i < number.size(); ++i) {
        if (i != dot && (number[i] < '0' || number[i] > '9')) {
            return false;
        }
    }
    return true;
}

// A stand-in hook: adds 1 Hz to its first three frames, or fails.
class TestHook final : public hooks::Plugin {
  public:
    // The hook keeps a pointer to the caller's `calls`, so that vector must outlive every chain
    // built from these hooks.
    TestHook(std::string id, std::int32_t order, bool fails, std::vector<std::string>& calls)
        : id_(std::move(id)), order_(order), fails_(fails), calls_(&calls) {}
    std::string_view id() const override { return id_; }
    std::int32_t order() const override { return order_; }
    std::string_view kind() const override { return "k"; }
    std::string configuration() const override { return "test"; }
    velmora::json::Object cache_config() const override { return {}; }
    std::expected<std::uint64_t, error::Error> post_pitch(const hooks::PostPitchContext&,
                                                          std::span<float> f0) const override {
        // Recorded before the failure check, so a hook that refuses still shows up in the call
        // list. The method is const, but that does not extend to the vector behind the pointer.
        calls_->push_back(id_);
        if (fails_) {
            return std::unexpected(error::Error(error::InvalidTiming{id_ + " refused"}));
        }
        for (std::size_t i = 0; i < 3 && i < f0.size(); ++i) {
            f0[i] += 1.0f;
        }
        // The number of affected frames reported to the chain, which the summary prints as aff=3.
        // The phrases used with this hook have five frames, so it agrees with the loop above.
        return 3;
    }

  private:
    std::string id_;
    std::int32_t order_;
    bool fails_;
    std::vector<std::string>* calls_;
};

hooks::PluginRuntime chain_of(const std::vector<std::pair<std::string, bool>>& hooks_and_failures,
                              std::vector<std::string>& calls) {
    std::vector<std::unique_ptr<hooks::Plugin>> plugins;
    plugins.reserve(hooks_and_failures.size());
    // Orders count up from 1 in list order, so the hooks run in the order they are written; the
    // second hook gets order 2, which the summary test checks.
    std::int32_t order = 0;
    for (const auto& [id, fails] : hooks_and_failures) {
        plugins.push_back(std::make_unique<TestHook>(id, ++order, fails, calls));
    }
    return hooks::PluginRuntime::from_plugins(std::move(plugins));
}

TEST(f0_selection, NoHookKeepsThePredictedF0) {
    const score::Score score = test::plain_score(kPhrases);
    std::vector<float> predicted(39, 0.0f);
    // A rising ramp from 100 to 138 Hz gives each frame its own value, so a phrase copied back to
    // the wrong place would show up in the comparison.
    for (std::size_t i = 0; i < predicted.size(); ++i) {
        predicted[i] = 100.0f + static_cast<float>(i);
    }
    test::captured_log().clear();
    const hooks::PostPitchSettings none;
    const auto selected = select_f0_with_hooks(score, score, predicted, 48, 84, none);
    ASSERT_TRUE(selected.has_value()) << selected.error().display();
    EXPECT_EQ(*selected, predicted);
    std::vector<std::int64_t> frames;
    // Other events may be in the log, so the wanted ones are picked by message. There is one for
    // each sung phrase, with its frame count, and none for the pause.
    for (const auto& e : test::take_inference_events()) {
        if (e.message() == "post-pitch chain empty (identity select)") {
            EXPECT_EQ(e.level(), "DEBUG");
            EXPECT_EQ(e.target(), "quorvantel::onnx");
            frames.push_back(e.number("frames"));
        }
    }
    EXPECT_EQ(frames, (std::vector<std::int64_t>{17, 12, 5}));
}

// A five-frame phrase of one label and the context a hook sees for it.
struct OneLabel {
    score::Score score = test::plain_score({{"a", 500'000}});
    // Built from `score`, which has to stay declared above it because members are initialised in
    // declaration order. The same labels serve as score and timed labels, so no timing shift is
    // involved.
    AcousticInputs inputs =
        *acoustic_inputs(score.acoustic_labels, score.acoustic_labels, 5, test::kTestRange);

    hooks::PostPitchContext context() const {
        hooks::PostPitchContext c;
        c.labels = score.acoustic_labels;
        c.score_f0 = inputs.note_hz;
        c.alignment = inputs.frame_alignment;
        return c;
    }
};

TEST(f0_selection, FailingHookEndsTheChain) {
    const OneLabel phrase;
    const hooks::PostPitchContext context = phrase.context();
    std::vector<std::string> calls;
    const auto chain = chain_of({{"a", false}, {"b", true}, {"c", false}}, calls);
    // The chain edits this buffer directly, so what is left in it after the failure tells how far
    // the chain got.
    std::vector<float> f0(5, 200.0f);
    test::captured_log().clear();
    const auto ran = run_post_pitch_chain_and_log(chain, context, f0);
    ASSERT_FALSE(ran.has_value());
    EXPECT_EQ(ran.error(), error::Error(error::InvalidTiming{"b refused"}));
    // The second hook is in the list because it was called and then refused; the third is missing
    // because the error stops the chain before it.
    EXPECT_EQ(calls, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(f0,
              (std::vector<float>{201.0f, 201.0f, 201.0f, 200.0f, 200.0f}));  // a's change stays
    const auto messages = test::messages(test::take_inference_events());
    EXPECT_EQ(messages.back(), "plugin postPitch failed");
    for (const char* absent :
         {"post-pitch FX chain finished", "post-pitch select summary", "post-pitch step detail"}) {
        EXPECT_EQ(std::count(messages.begin(), messages.end(), absent), 0) << absent;
    }
}

TEST(f0_selection, SummaryOfTwoHooks) {
    const OneLabel phrase;
    const hooks::PostPitchContext context = phrase.context();
    std::vector<std::string> calls;
    const auto chain = chain_of({{"a", false}, {"b", false}}, calls);
    std::vector<float> f0(5, 200.0f);
    test::captured_log().clear();
    ASSERT_TRUE(run_post_pitch_chain_and_log(chain, context, f0).has_value());
    // Both hooks raise the same first three frames by 1 Hz, and the second works on the first
    // one's result: 200, 201, 202.
    EXPECT_EQ(f0, (std::vector<float>{202.0f, 202.0f, 202.0f, 200.0f, 200.0f}));
    const auto events = test::take_inference_events();
    std::vector<const test::Event*> summary;
    std::vector<const test::Event*> details;
    for (const auto& e : events) {
        if (e.message() == "post-pitch select summary") {
            // These pointers refer to elements of `events`, which must stay alive and unchanged
            // until the last check.
            summary.push_back(&e);
        } else if (e.message() == "post-pitch step detail") {
            details.push_back(&e);
        } else if (e.message() == "host calling post-pitch FX chain") {
            EXPECT_EQ(e.text("chain"), "a \u2192 b");
        }
    }
    ASSERT_EQ(summary.size(), 1U);
    const test::Event& s = *summary[0];
    EXPECT_EQ(s.level(), "INFO");
    EXPECT_EQ(s.target(), "quorvantel::onnx");
    EXPECT_EQ(s.number("steps"), 2);
    EXPECT_EQ(s.number("frames"), 5);
    // The total adds up the steps, 3 + 3, and does not count distinct frames; only three of the
    // five frames were touched.
    EXPECT_EQ(s.number("total_affected_frames"), 6);
    EXPECT_TRUE(decimal_between(s.text("elapsed_ms"), "", 2, ""));
    const std::string chain_text = s.text("chain");
    const std::string arrow = " \u2192 ";
    const auto cut = chain_text.find(arrow);
    ASSERT_NE(cut, std::string::npos) << chain_text;
    // Each entry reads a[k](aff=3,<digits>.<digit>ms).
    EXPECT_TRUE(decimal_between(chain_text.substr(0, cut), "a[k](aff=3,", 1, "ms)")) << chain_text;
    EXPECT_TRUE(decimal_between(chain_text.substr(cut + arrow.size()), "b[k](aff=3,", 1, "ms)"))
        << chain_text;
    ASSERT_EQ(details.size(), 2U);
    EXPECT_EQ(details[1]->text("id"), "b");
    EXPECT_EQ(details[1]->text("kind"), "k");
    // TestHook sets neither a name nor a version: the name reads as the id and the version as
    // 1.0.0.
    EXPECT_EQ(details[1]->text("name"), "b");
    EXPECT_EQ(details[1]->number("order"), 2);
    EXPECT_EQ(details[1]->text("version"), "1.0.0");
    EXPECT_EQ(details[1]->text("configuration"), "test");
    EXPECT_EQ(details[1]->number("affected_frames"), 3);
    EXPECT_TRUE(decimal_between(details[1]->text("elapsed_ms"), "", 2, ""));
}

TEST(f0_selection, SelectionChecksItsInputs) {
    const score::Score score = test::plain_score({{"a", 10'000'000}});  // 100 frames
    const hooks::PostPitchSettings none;
    const std::vector<float> short_f0(99, 200.0f);
    EXPECT_EQ(select_f0_with_hooks(score, score, short_f0, 48, 84, none).error().display(),
              "invalid timing: predicted F0 has 99 frames; expected 100");
    const score::Score longer = test::plain_score({{"a", 10'000'000}, {"i", 100'000}});
    // The track is the wrong length here as well, yet the label error comes back, so the labels
    // are compared before the frame count.
    EXPECT_EQ(select_f0_with_hooks(score, longer, short_f0, 48, 84, none).error().display(),
              "invalid timing: score and timed acoustic labels have different lengths");
}

TEST(f0_selection, PitchHooksFollowThePostPitchSettings) {
    // A label plan over the whole score: +1200 cents on "o" (label 4), which
    // is the second label of the second sung phrase.
    const score::Score score = test::plain_score(kPhrases);
    hooks::PostPitchConfig options;
    // One entry for each of the seven labels. Equal start and end cents make a flat shift, and
    // 1200 cents is a factor of 2, so 200 Hz becomes 400 Hz.
    options.pitch_expression = R"([{},{},{},{},{"start_cents":1200,"end_cents":1200},{},{}])";
    const std::vector<float> predicted(39, 200.0f);
    test::captured_log().clear();
    const auto selected =
        apply_pitch_hooks(test::kVoiceRoot / "basic", options, score, score, predicted);
    ASSERT_TRUE(selected.has_value()) << selected.error().display();
    std::vector<float> expected = predicted;
    // The second phrase starts at frame 17 and its "s" takes three frames, so "o" fills frames
    // 20-28 and nothing else moves.
    std::fill(expected.begin() + 20, expected.begin() + 29, 400.0f);
    EXPECT_EQ(*selected, expected);
    test::captured_log().clear();

    // Only the start of the message is compared, since the rest is the JSON parser's own wording.
    options.pitch_expression = "[";
    EXPECT_TRUE(apply_pitch_hooks(test::kVoiceRoot / "basic", options, score, score, predicted)
                    .error()
                    .display()
                    .starts_with("invalid timing: pitch expression JSON: "));
    // The plan is still the broken one from above, but the error concerns the singer metadata: the
    // voice folder is read before the plan is parsed.
    EXPECT_TRUE(apply_pitch_hooks(test::kVoiceRoot / "missing", options, score, score, predicted)
                    .error()
                    .is<error::SingerMetadata>());
    test::captured_log().clear();
}

}  // namespace
}  // namespace quorvantel::synthesis
