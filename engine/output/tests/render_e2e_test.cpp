/*
 * Renders a two-note label file with the test voice on the CPU and checks the files left on disk.
 * The fixture loads the models, parses the score, renders and writes before the test body starts,
 * so the body only reads results back. It compares byte counts first, then the pitch track frame
 * by frame, and last the sound itself, whose pitch is measured from the waveform and not taken
 * from the pitch track.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "quorvantel/onnx/load_options.hpp"
#include "quorvantel/onnx/model_set.hpp"
#include "quorvantel/output/output.hpp"
#include "quorvantel/score/score.hpp"
#include "quorvantel/synthesis/vudazide.hpp"
#include "velmora/test_support/scratch_folder.hpp"

namespace quorvantel::output {
namespace {

namespace fs = std::filesystem;

const fs::path kFixture = fs::path(QUORVANTEL_ENGINE_TEST_DATA) / "two_notes.lab";
const fs::path kVoice = fs::path(VELMORA_TESTVOICE_DIR) / "basic";
constexpr double kSampleRate = 48000.0;

std::string file_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Copies the bytes as floats in the machine's own byte order; the division drops a trailing
// partial value, so 10 bytes give 2 floats.
std::vector<float> read_f32(const fs::path& path) {
    const std::string bytes = file_bytes(path);
    std::vector<float> values(bytes.size() / 4);
    std::memcpy(values.data(), bytes.data(), values.size() * 4);
    return values;
}

// The samples of a 16-bit mono WAV with the 44-byte header.
std::vector<std::int16_t> read_pcm(const fs::path& path) {
    const std::string bytes = file_bytes(path);
    std::vector<std::int16_t> samples(bytes.size() < 44 ? 0 : (bytes.size() - 44) / 2);
    std::memcpy(samples.data(), bytes.data() + 44, samples.size() * 2);
    return samples;
}

// The pitch of samples [first, last) from the interpolated rising zero
// crossings: whole periods between the first and the last crossing.
double zero_crossing_hz(const std::vector<std::int16_t>& samples, std::size_t first,
                        std::size_t last) {
    std::vector<double> crossings;
    for (std::size_t i = first + 1; i < last; ++i) {
        const double before = samples[i - 1];
        const double at = samples[i];
        // A sample of exactly zero ends a rise but cannot start one, so no crossing counts twice.
        // With before = -3 and at = 1 the crossing lies -3 / -4 = 0.75 of a sample after i - 1.
        if (before < 0.0 && at >= 0.0) {
            crossings.push_back(static_cast<double>(i - 1) + before / (before - at));
        }
    }
    // One crossing spans no period, and its zero distance would become the divisor below.
    if (crossings.size() < 2) {
        return 0.0;
    }
    return static_cast<double>(crossings.size() - 1) * kSampleRate /
           (crossings.back() - crossings.front());
}

class render_e2e : public ::testing::Test {
  protected:
    // A failed ASSERT here keeps the test body from running, so a missing runtime variable fails
    // the test instead of skipping it.
    void SetUp() override {
        const char* runtime = std::getenv("QUORVANTEL_ORT_LIB");
        ASSERT_NE(runtime, nullptr);
        onnx::LoadOptions options(1, onnx::ComputeProvider::Cpu);
        options.ort_lib = fs::path(runtime);
        auto models = onnx::ModelSet::load(kVoice, options);
        ASSERT_TRUE(models.has_value()) << models.error().display();
        auto score = score::Score::from_lab_file(kFixture);
        ASSERT_TRUE(score.has_value()) << score.error().display();
        const synthesis::Vudazide pipeline{std::move(*models), {}};
        auto render = pipeline.render(*score, false);
        ASSERT_TRUE(render.has_value()) << render.error().display();
        auto written = write_render(folder_, "two_notes", *render);
        ASSERT_TRUE(written.has_value()) << written.error().display();
    }
    fs::path file(std::string_view extension) const {
        return folder_ / ("two_notes." + std::string(extension));
    }

    // Must stay above folder_, whose initializer uses it: members are built in declaration order.
    const velmora::test_support::ScratchFolder scratch_;
    // Not there before the render: write_render makes it.
    const fs::path folder_ = scratch_ / "two_notes";
};

TEST_F(render_e2e, TwoNotesSingAtTheirFrequencies) {
    EXPECT_TRUE(fs::is_regular_file(file("lab")));
    EXPECT_EQ(fs::file_size(file("f0")), 1'120U);
    EXPECT_EQ(fs::file_size(file("melspec")), 112'000U);
    // 280 frames of 480 samples (10 ms at 48 kHz) are 134,400 samples; at 2 bytes each plus the
    // 44-byte header that makes 268,844.
    EXPECT_EQ(fs::file_size(file("wav")), 268'844U);
    // The zero corrections of the test voice keep the label times.
    EXPECT_EQ(file_bytes(file("lab")), file_bytes(kFixture));

    // Frames: pause [0, 30), A4 [30, 140), E5 [140, 250), pause [250, 280).
    const std::vector<float> f0 = read_f32(file("f0"));
    ASSERT_EQ(f0.size(), 280U);
    const double a4 = 440.0;
    const double e5 = 440.0 * std::exp2(7.0 / 12.0);
    constexpr double kTolerance = 0.5 + 1e-3;  // the voice's noise and float rounding
    for (std::size_t frame = 0; frame < f0.size(); ++frame) {
        SCOPED_TRACE(frame);
        if (frame < 30 || frame >= 250) {
            EXPECT_EQ(f0[frame], 0.0f);
        } else {
            EXPECT_NEAR(f0[frame], frame < 140 ? a4 : e5, kTolerance);
        }
    }

    const std::vector<std::int16_t> pcm = read_pcm(file("wav"));
    // The loop below indexes up to sample 14,639 without a bounds test, so a wrong length has to
    // stop the test here.
    ASSERT_EQ(pcm.size(), 134'400U);
    // Silence over the leading pause and the first 240 samples of the phrase.
    for (std::size_t i = 0; i < 14'400U + 240U; ++i) {
        ASSERT_EQ(pcm[i], 0) << "sample " << i;
    }
    // Samples 28,800 to 57,600 are frames 60 to 120, well inside A4, so the note's edges stay out
    // of the count; the E5 window is frames 170 to 230.
    EXPECT_NEAR(zero_crossing_hz(pcm, 28'800, 57'600), a4, a4 * 0.01);
    EXPECT_NEAR(zero_crossing_hz(pcm, 81'600, 110'400), 659.26, 659.26 * 0.01);
}

}  // namespace
}  // namespace quorvantel::output
