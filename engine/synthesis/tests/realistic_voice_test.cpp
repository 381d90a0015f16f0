#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>
#include <span>
#include <vector>

#include "inference_fixture.hpp"
#include "quorvantel/onnx/model_set.hpp"
#include "quorvantel/score/score.hpp"
#include "quorvantel/synthesis/vudazide.hpp"

namespace quorvantel::synthesis {
namespace {

namespace fs = std::filesystem;
namespace otest = onnx::test;

constexpr double kSampleRate = 48'000.0;

// The pitch of samples [first, last) from the interpolated rising zero
// crossings: whole periods between the first and the last crossing.
double zero_crossing_hz(std::span<const float> samples, std::size_t first, std::size_t last) {
    std::vector<double> crossings;
    for (std::size_t i = first + 1; i < last; ++i) {
        const double before = samples[i - 1];
        const double at = samples[i];
        if (before < 0.0 && at >= 0.0) {
            crossings.push_back(static_cast<double>(i - 1) + before / (before - at));
        }
    }
    if (crossings.size() < 2) {
        return 0.0;
    }
    return static_cast<double>(crossings.size() - 1) * kSampleRate /
           (crossings.back() - crossings.front());
}

// The realistic voice's expensive branches move no scored pitch: the two
// notes of the shared fixture sing at A4 and E5 as with the basic voice.
TEST(RealisticVoice, TwoNotesSingAtTheirFrequencies) {
    ASSERT_TRUE(otest::initialize_real_runtime());
    onnx::LoadOptions options(1, onnx::ComputeProvider::Cpu);
    options.ort_lib = otest::real_runtime_path();
    auto models = onnx::ModelSet::load(otest::kVoiceRoot / "realistic", options);
    ASSERT_TRUE(models.has_value()) << models.error().display();
    auto score =
        score::Score::from_lab_file(fs::path(QUORVANTEL_ENGINE_TEST_DATA) / "two_notes.lab");
    ASSERT_TRUE(score.has_value()) << score.error().display();
    const Vudazide pipeline{std::move(*models), {}};

    const auto render = pipeline.render(*score, false);
    ASSERT_TRUE(render.has_value()) << render.error().display();
    EXPECT_EQ(render->score, *score);  // corrections far below a millisecond
    ASSERT_EQ(render->waveform.size(), 134'400U);
    for (std::size_t i = 0; i < 14'400U + 240U; ++i) {
        ASSERT_EQ(render->waveform[i], 0.0f) << "sample " << i;
    }
    EXPECT_NEAR(zero_crossing_hz(render->waveform, 28'800, 57'600), 440.0, 440.0 * 0.01);
    EXPECT_NEAR(zero_crossing_hz(render->waveform, 81'600, 110'400), 659.26, 659.26 * 0.01);
}

}  // namespace
}  // namespace quorvantel::synthesis
