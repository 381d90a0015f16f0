/*
 * Follows a mel track and an F0 curve through the vocoder to a waveform. The single-run entry
 * points check their input and return the model's samples as they are; generate_waveform cuts the
 * tracks into sung phrases, runs each one, applies the join rule to its ends and writes it into a
 * track that is otherwise silent. Both tracks must hold exactly one entry per frame of the score.
 * Model runs leave events in a shared log, so tests drain it at the end to let others check that
 * nothing ran.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "loop_fixture.hpp"
#include "quorvantel/onnx/model_set.hpp"
#include "quorvantel/synthesis/mel.hpp"
#include "quorvantel/synthesis/tracks.hpp"
#include "quorvantel/synthesis/vocoder.hpp"
#include "quorvantel/synthesis/vudazide.hpp"
#include "structured_builder.hpp"

namespace quorvantel::synthesis {
namespace {

using test::RecordingObserver;

// Pitch in Hz for every frame unless a test passes its own; it is also the frequency used to
// predict the first sample further down.
constexpr float kHz = 440.0F;

// The value count must be frames * kMelBins. The result of create is dereferenced unchecked, so
// this helper is only for sizes that are valid by construction.
MelTrack flat_mel(std::uint64_t frames, float value = -3.0F) {
    return *MelTrack::create(TrackValues(frames * kMelBins, value), frames);
}

// One value per frame of the score. The frame count is dereferenced unchecked, so the score must
// have a valid one.
std::vector<float> f0_of(const score::Score& score, float hz = kHz) {
    return std::vector<float>(*score.frame_count(), hz);
}

std::expected<WaveformTrack, error::Error> run(const onnx::Session& session,
                                               const score::Score& score,
                                               RecordingObserver& observer) {
    // Both tracks take their length from the score, so the coverage check in generate_waveform
    // passes and a test sees only what the loop does.
    const auto f0 = f0_of(score);
    return VocoderModel::generate_waveform(session, score, f0, flat_mel(f0.size()), observer);
}

// The gain the join rule gives sample i of a phrase of n samples.
float join_gain(std::size_t i, std::size_t n) {
    // Up to 240 samples at each end are silenced, then up to 240 more ramp up. Short phrases give
    // the silence first claim: n = 600 has z = 240 and m = 60, while n = 480 has z = 240 and m =
    // 0, so nothing of it is heard.
    const std::size_t z = std::min<std::size_t>(n / 2, 240);
    const std::size_t m = std::min<std::size_t>(n / 2 - z, 240);
    // Needs i < n, since the subtraction is unsigned and would wrap. Taking the smaller distance
    // makes the gain the same from both ends.
    const std::size_t from_end = n - 1 - i;
    const std::size_t edge = std::min(i, from_end);
    if (edge < z) {
        return 0.0F;
    }
    // Also guards the division: with m = 0 no sample gets in here.
    if (edge - z < m) {
        float g = static_cast<float>(edge - z) / static_cast<float>(m);
        // The ramp is quadratic. For n = 600, sample 270 is 30 steps into a ramp of 60, so g is
        // 0.5 and the gain 0.25.
        return g * g;
    }
    return 1.0F;
}

// On samples of 1.0 the output is the gain itself. Hand-picked points pin the rule down, and the
// full loop then ties it to join_gain, which later tests rely on.
TEST(vocoder_inference_join, RuleOnOnes) {
    struct Case {
        std::size_t n;
        std::vector<std::pair<std::size_t, float>> samples;
    };
    const float step = 1.0F / 240.0F;
    // The ramp divides by its length and starts at 0, so it runs from 0/240 to 239/240 and reaches
    // full gain only on the sample after it. In a phrase of 960 there is no such sample: 479 and
    // 480 are both the last step of a ramp.
    const float last = 239.0F / 240.0F;
    for (const Case& c : std::vector<Case>{
             {0, {}},
             {1, {{0, 1.0F}}},  // n / 2 is 0: nothing is zeroed
             {3, {{0, 0.0F}, {1, 1.0F}, {2, 0.0F}}},
             {480, {{0, 0.0F}, {239, 0.0F}, {240, 0.0F}, {479, 0.0F}}},
             {960,
              {{0, 0.0F},
               {239, 0.0F},
               {240, 0.0F},
               {241, step * step},
               {479, last * last},
               {480, last * last},
               {718, step * step},
               {719, 0.0F},
               {720, 0.0F},
               {959, 0.0F}}},
             // Longer phrases keep their middle.
             {1440, {{480, 1.0F}, {959, 1.0F}, {960, last * last}}},
         }) {
        SCOPED_TRACE(c.n);
        std::vector<float> samples(c.n, 1.0F);
        apply_join_rule(samples);
        for (const auto& [i, expected] : c.samples) {
            // The comparison is exact, so the rule has to work in float and square the quotient,
            // just as the expected values do; another order of operations could round differently.
            EXPECT_EQ(samples[i], expected) << i;
        }
        for (std::size_t i = 0; i < c.n; ++i) {
            ASSERT_EQ(samples[i], join_gain(i, c.n)) << i;
        }
    }
}

TEST(vocoder_inference_loop, PausesAndOneFramePhrasesAreSilent) {
    const auto session = test::test_session("vocoder", "basic/v.bin");
    {
        const score::Score score = test::plain_score({{"pau", 300'000}});
        RecordingObserver observer;
        const auto wave = run(session, score, observer);
        ASSERT_TRUE(wave.has_value()) << wave.error().display();
        // A frame lasts 100'000 ticks, or 10 ms, so 300'000 ticks make 3 frames of 480 samples
        // each.
        EXPECT_EQ(wave->frames(), 3u);
        EXPECT_EQ(wave->samples().size(), 3 * kSamplesPerFrame);
        EXPECT_TRUE(std::ranges::all_of(wave->samples(), [](float s) { return s == 0.0F; }));
        EXPECT_TRUE(observer.progress_reports.empty());
        EXPECT_TRUE(test::run_messages().empty());
    }
    {
        const score::Score score =
            test::plain_score({{"pau", 100'000}, {"a", 100'000}, {"pau", 100'000}});
        RecordingObserver observer;
        const auto wave = run(session, score, observer);
        ASSERT_TRUE(wave.has_value()) << wave.error().display();
        // One frame is 480 samples, and the rule silences 240 from each end, so nothing is left of
        // the phrase even though the model produced sound.
        EXPECT_TRUE(std::ranges::all_of(wave->samples(), [](float s) { return s == 0.0F; }));
        // The phrase did run.
        using P = progress::PhraseProgressUpdate;
        // Both reports come from the one sung phrase, and the fourth value moves from 1 to 2
        // between them. The pauses on either side report nothing.
        EXPECT_EQ(observer.progress_reports,
                  (std::vector<P>{P{1, 3, 1, 1, 3, progress::RenderPhase::Vocoder},
                                  P{1, 3, 1, 2, 3, progress::RenderPhase::Vocoder}}));
        ASSERT_EQ(observer.metrics.size(), 1u);
        EXPECT_EQ(observer.metrics[0].frames, 1u);
        EXPECT_EQ(observer.metrics[0].phones, 1u);
        const auto events = test::take_events();
        ASSERT_EQ(events.size(), 2u);
        EXPECT_EQ(test::span_name(events[1]), "vocoder.phrase");
        EXPECT_EQ(test::span_number(events[1], "frames"), 1);
        // Counts what the model returned, before the join rule silences it.
        EXPECT_EQ(events[1].number("output_values"), 480);
    }
}

TEST(vocoder_inference_loop, TwoFramePhraseIsTheRawRunWithItsEndsJoined) {
    const auto session = test::test_session("vocoder", "basic/v.bin");
    const score::Score score =
        test::plain_score({{"pau", 100'000}, {"a", 200'000}, {"pau", 100'000}});
    const auto f0 = f0_of(score);
    const MelTrack mel = flat_mel(f0.size());
    RecordingObserver observer;
    const auto wave = VocoderModel::generate_waveform(session, score, f0, mel, observer);
    ASSERT_TRUE(wave.has_value()) << wave.error().display();
    // The same run done by hand on the phrase's slice. The leading pause is frame 0, so the mel
    // starts at 1 * 100 bins and spans 2 * 100, and F0 starts at 1 and spans 2.
    const auto raw = run_vocoder(session, 2, mel.values().subspan(100, 200),
                                 std::span<const float>(f0).subspan(1, 2));
    ASSERT_TRUE(raw.has_value()) << raw.error().display();
    ASSERT_EQ(raw->size(), 960u);
    // Skips the 480 samples of the leading pause, so index i means the same sample here and in
    // raw.
    const auto samples = wave->samples().subspan(480, 960);
    const float step = 1.0F / 240.0F;
    const float last = 239.0F / 240.0F;
    for (const auto& [i, gain] : std::vector<std::pair<std::size_t, float>>{{240, 0.0F},
                                                                            {241, step * step},
                                                                            {479, last * last},
                                                                            {480, last * last},
                                                                            {719, 0.0F}}) {
        EXPECT_EQ(samples[i], (*raw)[i] * gain) << i;
    }
    for (std::size_t i = 0; i < 960; ++i) {
        ASSERT_EQ(samples[i], (*raw)[i] * join_gain(i, 960)) << i;
        // States the silent ends without relying on join_gain, so a mistake shared by the helper
        // and the rule would still show up here.
        if (i < 240 || i >= 720) {
            ASSERT_EQ(samples[i], 0.0F) << i;
        }
    }
    // Frames outside the phrase stay silent.
    EXPECT_TRUE(std::ranges::all_of(wave->samples().first(480), [](float s) { return s == 0.0F; }));
    // The track has 4 frames, or 1920 samples: 480 of pause, 960 of phrase and 480 of pause.
    EXPECT_TRUE(std::ranges::all_of(wave->samples().last(480), [](float s) { return s == 0.0F; }));
    // Drains the shared log; tests that expect no run messages would otherwise find the ones from
    // this run.
    test::take_events();
}

// Two sung phrases that touch must not click where they meet. Each is joined on its own, so the
// end of one and the start of the next are both silent around the shared frame boundary.
TEST(vocoder_inference_loop, PhrasesSplitAtABreathMeetInSilence) {
    const auto session = test::test_session("vocoder", "basic/v.bin");
    // Phrases: pau [0, 1), a br [1, 5), a [5, 8), pau [8, 9).
    const score::Score score = test::plain_score(
        {{"pau", 100'000}, {"a", 300'000}, {"br", 100'000}, {"a", 300'000}, {"pau", 100'000}});
    ASSERT_EQ(score.phrases.size(), 4u);
    RecordingObserver observer;
    const auto wave = run(session, score, observer);
    ASSERT_TRUE(wave.has_value()) << wave.error().display();
    const auto samples = wave->samples();
    const std::size_t boundary = 5 * kSamplesPerFrame;
    for (std::size_t i = boundary - 240; i < boundary + 240; ++i) {
        ASSERT_EQ(samples[i], 0.0F) << i;
    }
    // Each ramp starts at gain 0: the zero run is 482 samples long.
    std::size_t first = boundary;
    while (first > 0 && samples[first - 1] == 0.0F) {
        --first;
    }
    std::size_t end = boundary;
    while (end < samples.size() && samples[end] == 0.0F) {
        ++end;
    }
    // Each side gives 240 silenced samples plus the first ramp sample, whose gain is 0/240, so the
    // run is 2 * 241 = 482 long and starts 241 before the boundary.
    EXPECT_EQ(end - first, 482u);
    EXPECT_EQ(first, boundary - 241);
    // Of the four phrases only the two sung ones are run and reported.
    ASSERT_EQ(observer.metrics.size(), 2u);
    EXPECT_EQ(observer.metrics[0].frames, 4u);
    EXPECT_EQ(observer.metrics[0].phones, 2u);  // the breath ends the first phrase

    // The command line runs the same loop.
    onnx::LoadOptions options(1, onnx::ComputeProvider::Cpu);
    options.ort_lib = onnx::test::real_runtime_path();
    auto models = onnx::ModelSet::load(test::kVoiceRoot / "basic", options);
    ASSERT_TRUE(models.has_value()) << models.error().display();
    // The model set is moved into the pipeline, so models must not be used after this line.
    const Vudazide pipeline{std::move(*models), {}};
    const auto f0 = f0_of(score);
    const auto plain = pipeline.generate_waveform(score, f0, flat_mel(f0.size()));
    ASSERT_TRUE(plain.has_value()) << plain.error().display();
    // Requires equal samples, not merely close ones, so the pipeline may not add any processing
    // around the loop when called this way.
    EXPECT_EQ(*plain, *wave);
    test::take_events();
}

TEST(vocoder_inference_loop, InputsThatMissTheTrackAndCancellation) {
    const auto session = test::test_session("vocoder", "basic/v.bin");
    const score::Score score = test::plain_score({{"pau", 100'000}, {"a", 200'000}});
    RecordingObserver observer;
    const auto f0 = f0_of(score);
    // The score has 3 frames. First F0 and then the mel is one frame short while the other fits,
    // so each length is shown to be checked by itself.
    const std::vector<float> short_f0(f0.begin(), f0.end() - 1);
    const std::string coverage =
        "invalid timing: waveform inputs do not cover the complete timed track";
    EXPECT_EQ(VocoderModel::generate_waveform(session, score, short_f0, flat_mel(3), observer)
                  .error()
                  .display(),
              coverage);
    EXPECT_EQ(VocoderModel::generate_waveform(session, score, f0, flat_mel(2), observer)
                  .error()
                  .display(),
              coverage);
    // The inputs now fit, so the error can only come from the cancellation. It takes effect before
    // any progress is reported or a model is run.
    observer.cancel_after = 0;
    EXPECT_EQ(VocoderModel::generate_waveform(session, score, f0, flat_mel(3), observer).error(),
              error::Error(error::Cancelled{}));
    EXPECT_TRUE(observer.progress_reports.empty());
    EXPECT_TRUE(test::run_messages().empty());
}

TEST(vocoder_inference_single, ChecksComeBeforeTheRun) {
    const auto session = test::test_session("vocoder", "basic/v.bin");
    const std::vector<float> mel(kMelBins, -3.0F);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(
        VocoderModel::infer(session, std::vector<float>(12), std::vector<float>{kHz})
            .error()
            .display(),
        "vocoder model contract violation: mel values 12 do not match 1 F0 frames × 100 bins");
    // A bad F0 and a bad mel value give the same error, named after the input so that it cannot be
    // mistaken for a non-finite model output.
    EXPECT_EQ(VocoderModel::infer(session, mel, std::vector<float>{nan}).error(),
              error::Error(error::NonFiniteOutput{"vocoder input"}));
    std::vector<float> bad_mel = mel;
    bad_mel[7] = std::numeric_limits<float>::infinity();
    EXPECT_EQ(VocoderModel::infer(session, bad_mel, std::vector<float>{kHz}).error(),
              error::Error(error::NonFiniteOutput{"vocoder input"}));
    // Covers all three refusals above: none of them reached the model.
    EXPECT_TRUE(test::run_messages().empty());

    const auto samples = VocoderModel::infer(session, mel, std::vector<float>{kHz});
    ASSERT_TRUE(samples.has_value()) << samples.error().display();
    ASSERT_EQ(samples->size(), 480u);
    // Unscaled: the oscillator's own first sample.
    const double phase = 2.0 * M_PI * kHz / 48000.0;
    // The first sample lies one step into the wave, not at phase 0: 2 * pi * 440 / 48000 is about
    // 0.0576, which gives about 0.0328. Had the join rule been applied, this sample would be 0.
    EXPECT_NEAR((*samples)[0],
                0.3 * (std::sin(phase) + 0.3 * std::sin(2 * phase) + 0.1 * std::sin(3 * phase)),
                1e-5);
    EXPECT_EQ(test::run_messages(),
              (std::vector<std::string>{"ONNX inference started", "ONNX inference completed"}));

    const auto flat = test::test_session("vocoder", "variants/vocoder_output_2d.bin");
    const auto two_d = VocoderModel::infer(flat, mel, std::vector<float>{kHz});
    ASSERT_FALSE(two_d.has_value());
    // Both shapes hold 480 values, but the rank has to match as well; an extra leading dimension
    // is refused, not flattened.
    EXPECT_EQ(two_d.error(), error::Error(error::OutputShape{"vocoder", "[480]", "[1, 480]"}));
    test::take_events();
}

TEST(vocoder_inference_single, InputMustFillItsTensor) {
    const auto session = test::test_session("vocoder", "basic/v.bin");
    const std::vector<float> mel(kMelBins, -3.0F);
    // Two frames are announced but the mel covers one. Each frame takes 100 mel values plus one F0
    // value, so 2 * 101 = 202 are needed and only 101 are there. Unlike infer, which compares the
    // lengths first, this call fails when the tensor is built.
    const auto samples = run_vocoder(session, 2, mel, std::vector<float>{kHz, kHz});
    ASSERT_FALSE(samples.has_value());
    EXPECT_EQ(samples.error(),
              error::Error(error::Inference{
                  "vocoder", "tensor shape [1, 2, 101] needs 202 values, the array holds 101"}));
    test::take_events();
}

TEST(vocoder_inference_loop, StructuredScoreKeepsOneFrameCount) {
    using score_test::Builder;
    Builder b;
    b.note("n1", 0, 100, 60, {"start"}).note("n2", 100, 200, 62, {"stop"});
    b.phone("p1", "n1").phone("p2", "gap1");
    b.row("p1", "a", 0, 200).row("p2", "pau", 200, 300);
    b.complete();
    auto score = score::Score::from_structured(b.engine, b.plan, b.track);
    ASSERT_TRUE(score.has_value()) << score.error().display();
    // The acoustic list must really be longer, or the comparison of frame counts below would prove
    // nothing.
    ASSERT_GT(score->acoustic_labels.size(), score->labels.size());
    const auto label_total = score::frame_geometry(score->labels);
    const auto acoustic_total = score::frame_geometry(score->acoustic_labels);
    ASSERT_TRUE(label_total && acoustic_total);
    // The mel track is built from the acoustic labels, while the vocoder is given the score. Their
    // frame totals must agree, or the coverage check would refuse the mel.
    EXPECT_EQ(label_total->frame_count, acoustic_total->frame_count);

    const auto mel_session = test::test_session("melspec", "basic/s.bin");
    const auto vocoder_session = test::test_session("vocoder", "basic/v.bin");
    // Sized from the acoustic labels and used for both stages, so one curve has to fit both views
    // of the score.
    const std::vector<float> f0(acoustic_total->frame_count, 261.6F);
    progress::NoopObserver observer;
    const auto mel = generate_mel_track(mel_session, test::kTestRange, score->acoustic_labels,
                                        *score, f0, observer);
    ASSERT_TRUE(mel.has_value()) << mel.error().display();
    RecordingObserver recording;
    const auto wave = VocoderModel::generate_waveform(vocoder_session, *score, f0, *mel, recording);
    ASSERT_TRUE(wave.has_value()) << wave.error().display();
    // The waveform length is checked against the plain labels, which closes the loop: mel from one
    // list, samples that match the other.
    EXPECT_EQ(wave->samples().size(), label_total->frame_count * kSamplesPerFrame);
    ASSERT_EQ(recording.metrics.size(), 1u);
    EXPECT_EQ(recording.metrics[0].notes, 1u);  // the sung engine row names n1
    test::take_events();
}

}  // namespace
}  // namespace quorvantel::synthesis
