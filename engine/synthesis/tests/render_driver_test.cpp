/*
 * Renders whole scores through the pipeline of timing, pitch, mel and waveform and checks the
 * lengths of the tracks, their contents and the errors that end a render. The tests load a voice
 * from the test folder, then change one thing: no timing model, a timing source that fails, a
 * pitch model that returns bad values, or a score without labels. The last test skips the models
 * and joins ready-made tracks, which must all cover the same number of frames.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "inference_fixture.hpp"
#include "quorvantel/onnx/model_set.hpp"
#include "quorvantel/synthesis/phrase_error.hpp"
#include "quorvantel/synthesis/render.hpp"
#include "quorvantel/synthesis/tracks.hpp"
#include "quorvantel/synthesis/vudazide.hpp"

namespace quorvantel::synthesis {
namespace {

using onnx::test::Phone;
namespace otest = onnx::test;

// Phrases: [0,2) sung, [2,3) pause, [3,5) sung; 31 frames.
const std::vector<Phone> kTwoSung = {
    {"k", 400'000}, {"a", 1'000'000}, {"pau", 500'000}, {"s", 300'000}, {"o", 900'000}};

// The test voice `folder` loaded on the CPU, with or without its timing model,
// with a pitch-expression plan when one is given.
Vudazide load_voice(std::string_view folder, bool timing = true,
                    std::optional<std::string> pitch_expression = std::nullopt) {
    // The checks here are EXPECT because gtest's ASSERT macros return without a value and cannot
    // be used in a function that returns one.
    EXPECT_TRUE(otest::initialize_real_runtime());
    onnx::LoadOptions options(1, onnx::ComputeProvider::Cpu);
    options.load_timing_model = timing;
    options.ort_lib = otest::real_runtime_path();
    auto set = onnx::ModelSet::load(otest::kVoiceRoot / folder, options);
    EXPECT_TRUE(set.has_value()) << set.error().display();
    hooks::PostPitchConfig config;
    config.pitch_expression = std::move(pitch_expression);
    auto post_pitch = hooks::PostPitchRun::from_config(std::move(config));
    EXPECT_TRUE(post_pitch.has_value()) << post_pitch.error().display();
    // Loading may log events of its own. They are dropped so that the first event a test reads
    // comes from its render.
    otest::captured_log().clear();
    // If loading failed, the failure is already recorded, and empty parts are returned so that no
    // value is taken from a failed result.
    return Vudazide{set ? std::move(*set) : onnx::ModelSet{},
                    post_pitch ? std::move(*post_pitch) : hooks::PostPitchRun{}};
}

// True for an empty span, so callers check the size as well. The comparison is exact and takes no
// rounding into account.
bool all_equal(std::span<const float> values, float expected) {
    return std::ranges::all_of(values, [&](float v) { return v == expected; });
}

// Answers zero corrections for every phrase except the `fail_on`-th it is
// asked about.
struct FailingTiming {
    int fail_on = 0;
    int calls = 0;

    std::expected<std::vector<float>, error::Error> infer_timing(
        std::span<const score::Label> labels) {
        // Counts from 1, so fail_on = 2 fails the second call and the default 0 fails none.
        if (++calls == fail_on) {
            return std::unexpected(error::Error(error::Inference{"timing", "broken phrase"}));
        }
        return std::vector<float>(labels.size(), 0.0f);
    }
};

TEST(render_driver, SkippingTimingNeedsNoTimingModel) {
    const Vudazide pipeline = load_voice("no_timing", false);
    const score::Score score = otest::plain_score(kTwoSung);

    // The second argument skips timing. The 31 frames are the labels' 4 + 10 + 5 + 3 + 9.
    const auto render = pipeline.render(score, true);
    ASSERT_TRUE(render.has_value()) << render.error().display();
    EXPECT_EQ(render->score, score);  // the score's own timing
    EXPECT_EQ(render->f0.size(), 31U);
    EXPECT_EQ(render->mel.size(), 31U * kMelBins);
    EXPECT_EQ(render->waveform.size(), 31U * kSamplesPerFrame);
    const auto events = otest::take_inference_events();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events[0].message(), "using score timing; t.bin skipped");

    // Without the flag nothing runs at all.
    const auto refused = pipeline.render(score, false);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), error::Error(error::TimingModelUnavailable{}));
    // The events of the first render were taken out above, so an empty log here means the refusal
    // came before any stage logged.
    EXPECT_TRUE(otest::take_inference_events().empty());
}

TEST(render_driver, PausesOnlyRenderSilenceWithoutAModelRun) {
    const Vudazide pipeline = load_voice("basic");
    const score::Score score =
        otest::plain_score({{"pau", 300'000}, {"br", 200'000}, {"sil", 500'000}});

    const auto render = pipeline.render(score, false);
    ASSERT_TRUE(render.has_value()) << render.error().display();
    EXPECT_EQ(render->f0.size(), 10U);
    EXPECT_TRUE(all_equal(render->f0, 0.0f));
    EXPECT_EQ(render->mel.size(), 10U * kMelBins);
    EXPECT_TRUE(all_equal(render->mel, kMelFloor));
    EXPECT_EQ(render->waveform.size(), 10U * kSamplesPerFrame);
    EXPECT_TRUE(all_equal(render->waveform, 0.0f));
    // The only event is the timing step's; an ONNX run would have added its started and completed
    // messages.
    EXPECT_EQ(otest::messages(otest::take_inference_events()),
              std::vector<std::string>{"timing corrections applied"});
}

TEST(render_driver, TimingFailuresNameThePhraseCountingPauses) {
    const Vudazide pipeline = load_voice("basic");
    // The pause is not passed to the timing source, so its second call is for the second sung
    // phrase. The error still numbers that phrase 2, with labels [3, 5), because the pause counts
    // as phrase 1.
    FailingTiming timing{2};
    const auto render = render_with_timing(timing, pipeline, otest::plain_score(kTwoSung), false);
    ASSERT_FALSE(render.has_value());
    EXPECT_EQ(render.error(), phrase_error(2, 3, 5, error::Inference{"timing", "broken phrase"}));
    otest::captured_log().clear();
}

TEST(render_driver, EachPhraseGetsItsSliceOfTheExpressionPlan) {
    // One octave up on the last label only: the second phrase's second label.
    const Vudazide pipeline =
        load_voice("basic", true, R"([{}, {}, {}, {}, {"start_cents": 1200, "end_cents": 1200}])");
    const auto render = pipeline.render(otest::plain_score(kTwoSung), false);
    ASSERT_TRUE(render.has_value()) << render.error().display();
    ASSERT_EQ(render->f0.size(), 31U);
    // Key 60 lies nine semitones below A4, so this is about 261.63 Hz. The phones name no key, and
    // this is the pitch they are sung at.
    const float c4 = 440.0f * std::exp2(-9.0f / 12.0f);
    constexpr float kNoise = 0.5f + 1e-3f;  // the test voice's noise and float rounding
    // Frames: k [0, 4), a [4, 14), pau [14, 19), s [19, 22), o [22, 31).
    for (std::size_t frame = 0; frame < 31; ++frame) {
        SCOPED_TRACE(frame);
        if (frame >= 14 && frame < 19) {
            EXPECT_EQ(render->f0[frame], 0.0f);
        } else if (frame >= 22) {
            // The shift doubles the pitch after the model has added its noise, so the tolerance
            // doubles along with the target of about 523.25 Hz.
            EXPECT_NEAR(render->f0[frame], 2.0f * c4, 2.0f * kNoise);
        } else {
            EXPECT_NEAR(render->f0[frame], c4, kNoise);
        }
    }
    otest::captured_log().clear();
}

TEST(render_driver, PitchFailuresComeBackUnwrapped) {
    Vudazide pipeline = load_voice("basic");
    // Only the pitch session is replaced, so timing still succeeds and the failure can come from
    // the pitch stage alone.
    pipeline.models.pitch = otest::test_session("pitch", "variants/pitch_nan.bin");
    const auto render = pipeline.render(otest::plain_score(kTwoSung), false);
    ASSERT_FALSE(render.has_value());
    // The bare error, without the phrase number and label range that a timing failure carries.
    EXPECT_EQ(render.error(), error::Error(error::NonFiniteOutput{"pitch"}));
    otest::captured_log().clear();
}

TEST(render_driver, AScoreWithoutLabelsHasNoFrames) {
    const Vudazide pipeline = load_voice("basic");
    // The voice has its timing model, so both settings get past that requirement and meet the same
    // error about the labels.
    for (const bool skip : {false, true}) {
        SCOPED_TRACE(skip);
        const auto render = pipeline.render(score::Score{}, skip);
        ASSERT_FALSE(render.has_value());
        EXPECT_EQ(render.error(),
                  error::Error(error::InvalidTiming{"labels produce no acoustic frames"}));
    }
    otest::captured_log().clear();
}

TEST(render_driver, StagesJoinOnlyAtOneFrameCount) {
    const score::Score score = otest::plain_score({{"a", 200'000}});  // two frames
    struct Case {
        const char* name;
        std::size_t f0, mel, waveform;  // frames of each track
    };
    // Each of the first three cases makes one track a frame short; the last has two frames
    // everywhere and must join.
    for (const Case& c : {Case{"f0", 1, 2, 2}, Case{"mel", 2, 1, 2}, Case{"waveform", 2, 2, 1},
                          Case{"none", 2, 2, 2}}) {
        SCOPED_TRACE(c.name);
        // Each track is built with as many values as its own frame count needs, so create()
        // accepts it and the mismatch is left for from_stages to find. F0 has one value per frame,
        // so its size is its frame count.
        auto mel = MelTrack::create(TrackValues(c.mel * kMelBins, -1.0f), c.mel);
        auto waveform =
            WaveformTrack::create(TrackValues(c.waveform * kSamplesPerFrame, 0.25f), c.waveform);
        ASSERT_TRUE(mel.has_value() && waveform.has_value());
        const auto render = Render::from_stages(score, TrackValues(c.f0, 440.0f), std::move(*mel),
                                                std::move(*waveform));
        if (c.f0 == c.mel && c.mel == c.waveform) {
            ASSERT_TRUE(render.has_value());
            EXPECT_EQ(render->score, score);
            EXPECT_EQ(render->f0, TrackValues(2, 440.0f));
            EXPECT_EQ(render->mel, TrackValues(2 * kMelBins, -1.0f));
            EXPECT_EQ(render->waveform, TrackValues(2 * kSamplesPerFrame, 0.25f));
        } else {
            ASSERT_FALSE(render.has_value());
            EXPECT_EQ(
                render.error(),
                error::Error(error::InvalidTiming{"staged artifacts have different frame counts"}));
        }
    }
}

}  // namespace
}  // namespace quorvantel::synthesis
