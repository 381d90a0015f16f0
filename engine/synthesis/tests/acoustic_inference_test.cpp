/*
 * Exercises the mel inference loop against small ONNX models with known outputs. The tests build
 * short scores from labels, run generate_mel_track through a helper and compare the values,
 * progress reports, metrics, cancellation queries and log events with numbers worked out by hand.
 * Further cases cover a mismatched tensor in run_melspec, the length checks of the track types,
 * and agreement between the observed loop and the pipeline's own mel method.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "loop_fixture.hpp"
#include "quorvantel/onnx/model_set.hpp"
#include "quorvantel/synthesis/mel.hpp"
#include "quorvantel/synthesis/tracks.hpp"
#include "quorvantel/synthesis/vudazide.hpp"

namespace quorvantel::synthesis {
namespace {

using test::RecordingObserver;

// pau 20 ms, k 10 ms, a 30 ms, pau 20 ms: eight frames, the sung phrase
// (labels 1 and 2, phrase 1 of 3) over frames [2, 6).
score::Score one_phrase() {
    // Durations are in units of 100 ns, so 100'000 is 10 ms, or one frame.
    return test::plain_score({{"pau", 200'000}, {"k", 100'000}, {"a", 300'000}, {"pau", 200'000}});
}

// Two sung phrases, frames [1, 3) and [4, 6), around pauses.
score::Score two_phrases() {
    // Seven frames in all: 1 + 2 + 1 + 2 + 1.
    return test::plain_score(
        {{"pau", 100'000}, {"a", 200'000}, {"pau", 100'000}, {"i", 200'000}, {"sil", 100'000}});
}

std::vector<float> f0_of(const score::Score& score, float hz = 220.0F) {
    return std::vector<float>(*score.frame_count(), hz);
}

std::expected<MelTrack, error::Error> run(const onnx::Session& session, const score::Score& score,
                                          std::span<const float> f0, RecordingObserver& observer) {
    // The same score serves as the untimed and the timed side, so the label counts agree and no
    // label has moved.
    return generate_mel_track(session, test::kTestRange, score.acoustic_labels, score, f0,
                              observer);
}

TEST(acoustic_inference_loop, PausesGiveTheFloorEverywhereWithoutARun) {
    const auto session = test::test_session("melspec", "basic/s.bin");
    for (const score::Score& score :
         {test::plain_score({{"pau", 300'000}, {"sil", 200'000}}),
          // The sung label ends at 14 ms and starts at 12 ms: both round to frame 1.
          test::plain_score({{"pau", 120'000}, {"a", 20'000}, {"pau", 100'000}})}) {
        RecordingObserver observer;
        const auto f0 = f0_of(score);
        const auto mel = run(session, score, f0, observer);
        ASSERT_TRUE(mel.has_value()) << mel.error().display();
        EXPECT_EQ(mel->frames(), f0.size());
        ASSERT_EQ(mel->values().size(), f0.size() * kMelBins);
        // Without a sung frame the whole track keeps the fill value -7, which is also the lower
        // clamp bound seen in OutputVariants.
        EXPECT_TRUE(std::ranges::all_of(mel->values(), [](float v) { return v == -7.0F; }));
        EXPECT_TRUE(observer.progress_reports.empty());
        EXPECT_TRUE(observer.metrics.empty());
        // Not even the cancellation query is made, because it belongs to a sung phrase that has
        // frames.
        EXPECT_EQ(observer.queries, 0u);
        EXPECT_TRUE(test::run_messages().empty());
    }
}

TEST(acoustic_inference_loop, OnePhraseReportsProgressTwiceAndOneMetric) {
    const auto session = test::test_session("melspec", "basic/s.bin");
    const score::Score score = one_phrase();
    RecordingObserver observer;
    const auto f0 = f0_of(score);
    const auto mel = run(session, score, f0, observer);
    ASSERT_TRUE(mel.has_value()) << mel.error().display();

    using P = progress::PhraseProgressUpdate;
    // Two reports frame the run of phrase 1 of 3: the fourth number is 2 when it starts and 6 when
    // it ends, out of 8 frames in the track.
    EXPECT_EQ(observer.progress_reports,
              (std::vector<P>{P{1, 3, 2, 2, 8, progress::RenderPhase::Mel},
                              P{1, 3, 2, 6, 8, progress::RenderPhase::Mel}}));
    ASSERT_EQ(observer.metrics.size(), 1u);
    EXPECT_EQ(observer.metrics[0].phase, progress::RenderPhase::Mel);
    // The phrase spans frames 2 to 6 and holds the phones k and a; the pauses count towards
    // neither number.
    EXPECT_EQ(observer.metrics[0].frames, 4u);
    EXPECT_EQ(observer.metrics[0].phones, 2u);
    EXPECT_EQ(observer.metrics[0].notes, 0u);  // a score read from labels
    EXPECT_EQ(observer.queries, 1u);

    // s.bin gives -3 + 3.5 sin(f0 / 100 + bin / 10) inside the phrase.
    const auto values = mel->values();
    for (std::size_t frame = 0; frame < 8; ++frame) {
        for (std::size_t bin = 0; bin < kMelBins; ++bin) {
            const float v = values[frame * kMelBins + bin];
            // Frames on both sides of the phrase must hold the exact fill value, which shows that
            // the phrase was written at its own offset.
            if (frame < 2 || frame >= 6) {
                ASSERT_EQ(v, -7.0F) << frame << "/" << bin;
            } else {
                // 2.2 is the 220 Hz default of f0_of divided by 100. The formula stays between
                // -6.5 and 0.5, so clamping to [-7, 1] does not alter it; the tolerance covers
                // float against double arithmetic.
                ASSERT_NEAR(v, -3.0 + 3.5 * std::sin(2.2 + bin / 10.0), 1e-4)
                    << frame << "/" << bin;
            }
        }
    }

    const auto events = test::take_events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].message(), "ONNX inference started");
    EXPECT_EQ(events[1].message(), "ONNX inference completed");
    // 4 frames of 100 bins; the pause frames never pass through the model.
    EXPECT_EQ(events[1].number("output_values"), 400);
    EXPECT_GE(events[1].number("elapsed_ms"), 0);
    for (const auto& e : events) {
        EXPECT_EQ(test::span_name(e), "melspec.phrase");
        EXPECT_EQ(test::span_number(e, "phonemes"), 2);
        EXPECT_EQ(test::span_number(e, "frames"), 4);
    }
}

TEST(acoustic_inference_loop, InputsThatMissTheTrackFailBeforeAnyRun) {
    const auto session = test::test_session("melspec", "basic/s.bin");
    const score::Score score = one_phrase();
    auto f0 = f0_of(score);
    // Seven F0 values now face a track of eight frames.
    f0.pop_back();
    RecordingObserver observer;
    auto mel = run(session, score, f0, observer);
    ASSERT_FALSE(mel.has_value());
    EXPECT_EQ(mel.error().display(),
              "invalid timing: mel inputs do not cover the complete timed track");

    // The untimed acoustic labels must match the timed ones one to one.
    f0.push_back(220.0F);
    // Three labels against four timed ones, with F0 back at its full length, so only the label
    // count can cause the second failure.
    const std::span<const score::Label> fewer(score.acoustic_labels.data(), 3);
    mel = generate_mel_track(session, test::kTestRange, fewer, score, f0, observer);
    ASSERT_FALSE(mel.has_value());
    EXPECT_EQ(mel.error().display(),
              "invalid timing: mel inputs do not cover the complete timed track");
    EXPECT_TRUE(observer.progress_reports.empty());
    EXPECT_TRUE(test::run_messages().empty());
}

TEST(acoustic_inference_loop, OutputVariants) {
    const score::Score score = one_phrase();
    const auto f0 = f0_of(score);
    {
        const auto session = test::test_session("melspec", "variants/melspec_99_symbolic.bin");
        RecordingObserver observer;
        const auto mel = run(session, score, f0, observer);
        ASSERT_FALSE(mel.has_value());
        // The error gives the wanted shape first and the model's shape second: four frames, but 99
        // bins instead of 100.
        EXPECT_EQ(mel.error(),
                  error::Error(error::OutputShape{"melspec", "[1, 4, 100]", "[1, 4, 99]"}));
        // A phrase whose output is rejected yields no metric, even though the session ran.
        EXPECT_TRUE(observer.metrics.empty());
    }
    {
        // Every frame's bins alternate 3.5 and -9.0.
        const auto session = test::test_session("melspec", "variants/melspec_clamp_values.bin");
        RecordingObserver observer;
        const auto mel = run(session, score, f0, observer);
        ASSERT_TRUE(mel.has_value()) << mel.error().display();
        const auto values = mel->values();
        // Covers the sung frames 2 to 5, values 200 to 599. Because 100 bins is an even number,
        // the parity of i is also the parity of the bin, so 3.5 at even bins is cut to 1 and -9 at
        // odd bins is raised to -7.
        for (std::size_t i = 2 * kMelBins; i < 6 * kMelBins; ++i) {
            ASSERT_EQ(values[i], i % 2 == 0 ? 1.0F : -7.0F) << i;
        }
    }
    test::take_events();
}

TEST(acoustic_inference_loop, CancellationIsReadBeforeEachSungPhrase) {
    const auto session = test::test_session("melspec", "basic/s.bin");
    const score::Score score = two_phrases();
    const auto f0 = f0_of(score);
    {
        RecordingObserver observer;
        // No query is allowed to pass, so the loop stops at the first sung phrase before reporting
        // or running anything.
        observer.cancel_after = 0;
        const auto mel = run(session, score, f0, observer);
        ASSERT_FALSE(mel.has_value());
        EXPECT_EQ(mel.error().display(), "render cancelled");
        EXPECT_TRUE(observer.progress_reports.empty());
        EXPECT_TRUE(test::run_messages().empty());
    }
    {
        RecordingObserver observer;
        // One query passes and the second cancels, which lands between the two sung phrases.
        observer.cancel_after = 1;
        const auto mel = run(session, score, f0, observer);
        ASSERT_FALSE(mel.has_value());
        EXPECT_EQ(mel.error(), error::Error(error::Cancelled{}));
        // The first phrase ran to its end; the second never started.
        ASSERT_EQ(observer.progress_reports.size(), 2u);
        EXPECT_EQ(observer.progress_reports[1].phrase_index, 1u);
        // The first phrase covers frames 1 and 2, so its closing report ends at 3.
        EXPECT_EQ(observer.progress_reports[1].frame_end, 3u);
        EXPECT_EQ(observer.metrics.size(), 1u);
        EXPECT_EQ(observer.queries, 2u);
        // One started and one completed message, both from the first phrase.
        EXPECT_EQ(test::run_messages().size(), 2u);
    }
}

TEST(acoustic_inference_loop, CommandLineLoopIsTheObservedLoop) {
    ASSERT_TRUE(onnx::test::initialize_real_runtime());
    onnx::LoadOptions options(1, onnx::ComputeProvider::Cpu);
    options.ort_lib = onnx::test::real_runtime_path();
    auto models = onnx::ModelSet::load(test::kVoiceRoot / "basic", options);
    ASSERT_TRUE(models.has_value()) << models.error().display();
    const Vudazide pipeline{std::move(*models), {}};
    const AcousticModel model{test::test_session("melspec", "basic/s.bin"), test::kTestRange};

    const score::Score score = two_phrases();
    const auto f0 = f0_of(score, 330.0F);
    RecordingObserver observer;
    const auto observed = model.infer(score.acoustic_labels, score, f0, observer);
    const auto plain = pipeline.generate_mel(score.acoustic_labels, score, f0);
    ASSERT_TRUE(observed.has_value()) << observed.error().display();
    ASSERT_TRUE(plain.has_value()) << plain.error().display();
    // Compared for exact equality rather than within a tolerance: both paths get the same labels
    // and F0 and must give identical values.
    EXPECT_EQ(*observed, *plain);
    // One metric for each sung phrase.
    EXPECT_EQ(observer.metrics.size(), 2u);
    test::take_events();
}

TEST(acoustic_inference_runs, EveryArrayMustFillItsTensor) {
    const auto session = test::test_session("melspec", "basic/s.bin");
    const score::Score score = one_phrase();
    // Skips the leading pause and takes k and a, the four-frame phrase.
    const std::span<const score::Label> sung(score.acoustic_labels.data() + 1, 2);
    const auto inputs = acoustic_inputs(sung, sung, 4, test::kTestRange);
    ASSERT_TRUE(inputs.has_value());
    const std::vector<float> f0(3, 220.0F);  // one frame short
    // Calls run_melspec directly, since generate_mel_track would refuse an F0 of the wrong length
    // before reaching this check.
    const auto mel = run_melspec(session, *inputs, 2, 4, f0);
    ASSERT_FALSE(mel.has_value());
    EXPECT_EQ(mel.error(),
              error::Error(error::Inference{
                  "melspec", "tensor shape [1, 4] needs 4 values, the array holds 3"}));
    EXPECT_EQ(test::run_messages(), std::vector<std::string>{});  // the model never ran
}

TEST(acoustic_inference_tracks, LengthsAreCheckedOnConstruction) {
    // Two frames need 200 mel values or 960 samples, so 199 and 480 are refused.
    EXPECT_TRUE(MelTrack::create(TrackValues(200, -7.0F), 2).has_value());
    EXPECT_EQ(MelTrack::create(TrackValues(199), 2).error().display(),
              "melspec output shape mismatch: expected 200, got 199");
    EXPECT_EQ(WaveformTrack::create(TrackValues(480), 2).error().display(),
              "vocoder output shape mismatch: expected 960, got 480");
    // The frame count overflows when multiplied, and this is reported as an arithmetic error, not
    // as a length mismatch with the empty array.
    EXPECT_EQ(MelTrack::create({}, UINT64_MAX).error(),
              error::Error(error::ArithmeticOverflow{"validating complete mel track"}));
    EXPECT_EQ(WaveformTrack::create({}, UINT64_MAX).error(),
              error::Error(error::ArithmeticOverflow{"validating complete waveform"}));
    EXPECT_TRUE(require_length("vocoder", 3, 3).has_value());
}

}  // namespace
}  // namespace quorvantel::synthesis
