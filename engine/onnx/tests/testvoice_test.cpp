/*
 * Runs the voice generator script into scratch folders, compares the trees byte for byte with each
 * other and with the stored voices, then loads and runs the stored models on the CPU. The fixed
 * feeds from phrase_feeds go through run_model, and the expect helpers judge the flat values that
 * come back. kFrameHz ties the two ends together, since it repeats the per-frame Hz fed in as
 * photon. The real runtime has to be initialized before a session is loaded.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "model_runner.hpp"
#include "quorvantel/onnx/session.hpp"
#include "support.hpp"

namespace quorvantel::onnx {
namespace {

namespace fs = std::filesystem;
using test::Feed;
using test::Output;

const fs::path kVoices = VELMORA_TESTVOICE_DIR;

// Keys are paths relative to root, so trees in different places compare equal when names and bytes
// agree. All three folders must exist, because the directory iterator throws on a missing one.
std::map<std::string, std::string> read_tree(const fs::path& root) {
    std::map<std::string, std::string> files;
    for (const char* folder : {"basic", "no_timing", "variants"}) {
        for (const auto& entry : fs::recursive_directory_iterator(root / folder)) {
            // Folders are left out, so an empty folder makes no difference to a comparison.
            if (!entry.is_regular_file()) {
                continue;
            }
            // Binary mode keeps the bytes as stored, with no newline translation.
            std::ifstream in(entry.path(), std::ios::binary);
            files[fs::relative(entry.path(), root).string()] =
                std::string(std::istreambuf_iterator<char>(in), {});
        }
    }
    return files;
}

// The script gets the output folder as its one argument. Single quotes keep a path with spaces in
// one piece for the shell, and only a zero status counts as success.
bool generate(const fs::path& out) {
    const std::string command =
        std::string(VELMORA_PYTHON3) + " '" + VELMORA_TESTVOICE_SCRIPT + "' '" + out.string() + "'";
    return std::system(command.c_str()) == 0;
}

TEST(TestVoice, TwoGeneratorRunsGiveIdenticalBytes) {
    test::ScratchFolder first;
    test::ScratchFolder second;
    ASSERT_TRUE(generate(first.path()));
    ASSERT_TRUE(generate(second.path()));
    const auto a = read_tree(first.path());
    const auto b = read_tree(second.path());
    EXPECT_EQ(a, b);
    // Ties the stored voices to the script: a change to its output fails here until the stored
    // files are generated again.
    EXPECT_EQ(a, read_tree(kVoices));
    EXPECT_TRUE(a.contains("basic/t.bin"));
    EXPECT_TRUE(a.contains("no_timing/v.bin"));
    EXPECT_FALSE(a.contains("no_timing/t.bin"));
    EXPECT_NE(a.at("basic/info.toml").find("bottom_key = 48\ntop_key = 84\n"), std::string::npos);
}

TEST(TestVoice, EveryModelFileLoadsOnCpu) {
    ASSERT_TRUE(test::initialize_real_runtime());
    // Counted because a loop over too few files would otherwise pass without a word.
    std::size_t models = 0;
    for (const char* folder : {"basic", "no_timing", "variants"}) {
        for (const auto& entry : fs::directory_iterator(kVoices / folder)) {
            if (entry.path().extension() != ".bin") {
                continue;
            }
            SCOPED_TRACE(entry.path().string());
            // The stage name is "timing" for every file here, whichever model it holds.
            auto session = load_session_with_options("timing", entry.path(), 1,
                                                     ComputeProvider::Cpu, std::nullopt);
            EXPECT_TRUE(session.has_value()) << session.error().display();
            ++models;
        }
    }
    // One term for each folder, in loop order, but only the sum of 28 is checked.
    EXPECT_EQ(models, 4u + 3u + 21u);
}

// Three labels (silence, A3, A4) over seven frames.
std::map<std::string, Feed> phrase_feeds() {
    // One map serves all the cases, so it can hold names that a given model does not take. The
    // stau row gives each frame its label, counted from 1, and photon is tau spread out by it:
    // frames 3 to 5 point at label 2 and so get 220 Hz.
    return {
        {"electron", {{1, 3}, {30, 12, 20}}},
        {"muon", {{1, 3}, {0.02, 0.03, 0.02}}},
        {"tau", {{1, 3}, {0.0, 220.0, 440.0}}},
        {"selectron", {{1, 3}, {0, 1, 0}}},
        {"smuon", {{1, 3}, {0, 0, 1}}},
        {"stau", {{1, 7}, {1, 1, 2, 2, 2, 3, 3}}},
        {"photon", {{1, 7}, {0, 0, 220, 220, 220, 440, 440}}},
        {"lepton", {{1, 3}, {1, 1, 1}}},
    };
}

const std::vector<float> kFrameHz{0, 0, 220, 220, 220, 440, 440};

// The size check guards the indexing below. A failed ASSERT leaves only this helper, and the
// calling test goes on.
void expect_near_notes(const Output& out, float tolerance) {
    ASSERT_EQ(out.values.size(), kFrameHz.size());
    for (std::size_t i = 0; i < kFrameHz.size(); ++i) {
        EXPECT_LE(std::fabs(out.values[i] - kFrameHz[i]), tolerance) << "frame " << i;
    }
}

// Passes on an empty output, so the caller's shape check has to vouch for the number of values.
void expect_all(const Output& out, const std::function<bool(float)>& ok) {
    for (std::size_t i = 0; i < out.values.size(); ++i) {
        EXPECT_TRUE(ok(out.values[i])) << "value " << i << " = " << out.values[i];
    }
}

// Values lie frame by frame, 100 bins each, so bin b of frame f is at f * 100 + b. Frame 0, bin 0
// expects -3, and frame 2, bin 0 expects -3 + 3.5 * sin(2.2), about -0.17.
void expect_mel(const Output& out) {
    ASSERT_EQ(out.values.size(), 7u * 100u);
    for (std::size_t f = 0; f < 7; ++f) {
        for (std::size_t b = 0; b < 100; ++b) {
            const double expected =
                -3.0 + 3.5 * std::sin(kFrameHz[f] * 0.01 + static_cast<double>(b) / 10.0);
            EXPECT_NEAR(out.values[f * 100 + b], expected, 1e-4);
        }
    }
    // The formula stays within -6.5 and 0.5, so these bounds leave half a unit on either side.
    expect_all(out, [](float v) { return v >= -7.0f && v <= 1.0f; });
}

TEST(TestVoice, ModelsComputeWhatTheirFixturesPromise) {
    ASSERT_TRUE(test::initialize_real_runtime());
    const auto is_zero = [](float v) { return v == 0.0f; };
    // Two frames of 101 values each: 100 bins at -3, then the pitch in Hz. The pitch slots are
    // therefore 100 and 101 + 100 = 201.
    std::vector<float> vocoder_input(std::size_t{2} * 101, -3.0f);
    vocoder_input[100] = 220.0f;
    vocoder_input[201] = 220.0f;
    const Feed vocoder_feed{{1, 2, 101}, {vocoder_input.begin(), vocoder_input.end()}};

    struct Case {
        std::string file;
        std::string output;
        std::vector<std::int64_t> shape;
        // An empty lambda in the table means that only the shape is checked for that model.
        std::function<void(const Output&)> values;
    };
    const std::vector<Case> cases{
        {"basic/t.bin", "gluon", {1, 3}, [&](const Output& o) { expect_all(o, is_zero); }},
        {"variants/timing_wide.bin",
         "gluon",
         {1, 7},
         [&](const Output& o) { expect_all(o, is_zero); }},
        {"variants/timing_narrow.bin",
         "gluon",
         {1, 2},
         [&](const Output& o) { expect_all(o, is_zero); }},
        {"variants/timing_shifted.bin",
         "gluon",
         {1, 3},
         [](const Output& o) { expect_all(o, [](float v) { return v == 0.02f; }); }},
        {"variants/timing_nan.bin",
         "gluon",
         {1, 3},
         [](const Output& o) { expect_all(o, [](float v) { return std::isnan(v); }); }},
        {"variants/timing_selectron_f32.bin",
         "gluon",
         {1, 3},
         [&](const Output& o) { expect_all(o, is_zero); }},
        {"basic/p.bin",
         "photon",
         {7},
         [](const Output& o) {
             expect_near_notes(o, 0.5f);
             EXPECT_NE(o.values, kFrameHz);  // the noise is there
         }},
        {"variants/pitch_no_random.bin",
         "photon",
         {7},
         [](const Output& o) { EXPECT_EQ(o.values, kFrameHz); }},
        {"variants/pitch_seeded.bin",
         "photon",
         {7},
         [](const Output& o) { expect_near_notes(o, 0.5f); }},
        {"variants/pitch_two_random.bin",
         "photon",
         {7},
         [](const Output& o) { expect_near_notes(o, 0.5f); }},
        {"variants/pitch_seventh_input.bin",
         "photon",
         {7},
         [](const Output& o) { expect_near_notes(o, 0.5f); }},
        {"variants/pitch_photon_2d.bin",
         "photon",
         {1, 7},
         [](const Output& o) { expect_near_notes(o, 0.5f); }},
        {"variants/pitch_photon_short.bin", "photon", {6}, [](const Output&) {}},
        {"variants/pitch_clamp_values.bin",
         "photon",
         {7},
         [](const Output& o) {
             // The values sit on and just beside 40 and 2000. The raw model output is compared, so
             // 39.9 and 2500 are expected to arrive unclamped.
             EXPECT_EQ(o.values,
                       (std::vector<float>{39.9f, 40.0f, 1999.9f, 2000.0f, 2500.0f, 39.9f, 40.0f}));
         }},
        {"variants/pitch_nan.bin",
         "photon",
         {7},
         [](const Output& o) { expect_all(o, [](float v) { return std::isnan(v); }); }},
        {"variants/pitch_if.bin",
         "photon",
         {7},
         [](const Output& o) { expect_near_notes(o, 0.5f); }},
        {"basic/s.bin", "higgs", {1, 7, 100}, expect_mel},
        {"variants/melspec_last_axis_80.bin", "higgs", {1, 7, 80}, [](const Output&) {}},
        {"variants/melspec_last_axis_symbolic.bin", "higgs", {1, 7, 100}, expect_mel},
        {"variants/melspec_99_symbolic.bin", "higgs", {1, 7, 99}, [](const Output&) {}},
        {"variants/melspec_clamp_values.bin",
         "higgs",
         {1, 7, 100},
         [](const Output& o) {
             // With 100 bins to a frame, odd and even fall alike in every frame: bin 0 is 3.5 and
             // bin 1 is -9.
             for (std::size_t i = 0; i < o.values.size(); ++i) {
                 EXPECT_EQ(o.values[i], i % 2 == 0 ? 3.5f : -9.0f) << i;
             }
         }},
        {"variants/melspec_if.bin", "higgs", {1, 7, 100}, expect_mel},
        {"basic/v.bin", "output", {960}, [](const Output&) {}},
        {"variants/vocoder_output_2d.bin", "output", {1, 960}, [](const Output&) {}},
        {"variants/vocoder_squeeze_renamed.bin", "output", {960}, [](const Output&) {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        auto session = load_session_with_options("timing", kVoices / c.file, 1,
                                                 ComputeProvider::Cpu, std::nullopt);
        // A failed load ends the whole test, so later cases do not run.
        ASSERT_TRUE(session.has_value()) << session.error().display();
        auto feeds = phrase_feeds();
        feeds["input"] = vocoder_feed;
        Output out;
        ASSERT_TRUE(test::run_model(*session, feeds, c.output, out));
        EXPECT_EQ(out.shape, c.shape);
        c.values(out);
    }
}

// The F0 of a waveform from its zero crossings, each placed by linear
// interpolation between the two samples around it. Counting sign changes alone
// is not enough: the signal spans whole periods, so its last zero falls on the
// final sample and rounding decides whether it counts.
double zero_crossing_pitch(const std::vector<float>& samples, double rate) {
    // Holds crossing positions in samples, with fractions.
    std::vector<double> crossings;
    for (std::size_t i = 1; i < samples.size(); ++i) {
        const double a = samples[i - 1];
        const double b = samples[i];
        // Zero counts as not negative. Exactly one of the two values is negative here, so a - b
        // cannot be zero. For a = -1 and b = 3 the crossing lies 0.25 past sample i - 1.
        if ((a < 0.0) != (b < 0.0)) {
            crossings.push_back(static_cast<double>(i - 1) + a / (a - b));
        }
    }
    // One crossing spans no time, and silence has none, so both give 0 instead of a division by
    // zero.
    if (crossings.size() < 2) {
        return 0.0;
    }
    const double span = (crossings.back() - crossings.front()) / rate;
    // A period has two crossings, hence the 2: five crossings over 0.01 s are four half periods,
    // which gives 200 Hz.
    return static_cast<double>(crossings.size() - 1) / (2.0 * span);
}

TEST(TestVoice, VocoderSingsTheF0ItIsGiven) {
    ASSERT_TRUE(test::initialize_real_runtime());
    auto session = load_session_with_options("vocoder", kVoices / "basic" / "v.bin", 1,
                                             ComputeProvider::Cpu, std::nullopt);
    ASSERT_TRUE(session.has_value()) << session.error().display();

    // The second pitch, 0 Hz, must give exact silence.
    for (double hz : {220.0, 0.0}) {
        SCOPED_TRACE(hz);
        Feed input{{1, 50, 101}, std::vector<double>(std::size_t{50} * 101, -3.0)};
        for (std::size_t f = 0; f < 50; ++f) {
            input.values[f * 101 + 100] = hz;
        }
        Output out;
        ASSERT_TRUE(test::run_model(*session, {{"input", input}}, "output", out));
        // Fifty frames at 480 samples each, half a second at 48000 Hz.
        ASSERT_EQ(out.shape, (std::vector<std::int64_t>{24000}));
        ASSERT_EQ(out.values.size(), 24000u);
        if (hz == 0.0) {
            EXPECT_EQ(out.values, std::vector<float>(24000, 0.0f));
            continue;
        }
        // One percent of 220 allows 2.2 Hz either way.
        EXPECT_NEAR(zero_crossing_pitch(out.values, 48000.0), hz, hz * 0.01);
        // The pitch check ignores loudness, so the peak is bounded separately.
        float peak = 0.0f;
        for (float v : out.values) {
            peak = std::max(peak, std::fabs(v));
        }
        EXPECT_GT(peak, 0.2f);
        EXPECT_LT(peak, 0.5f);
    }
}

}  // namespace
}  // namespace quorvantel::onnx
