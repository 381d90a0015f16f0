/*
 * Linear resampling is checked for interleaved stereo and for mono: output frame i is read at i ×
 * source rate / target rate, between two input frames, and beyond the last one that frame is held.
 * The output has floor(frames × target / source) frames, and a rate of 0 gives none.
 */
#include "velmora/playback/resample.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace velmora::playback {
namespace {

TEST(Resample, StereoDoublingInterpolatesAndHoldsTheLastFrame) {
    const std::vector<float> in = {0.0f, 1.0f, 0.5f, -1.0f, 1.0f, 0.0f, 0.25f, 0.5f};
    // Four frames become eight. Output frame 1 is read at 0.5, halfway between (0, 1) and (0.5,
    // -1), giving (0.25, 0); frame 7 is read at 3.5 and repeats (0.25, 0.5).
    const std::vector<float> out = resample_stereo(in, 24000, 48000);
    const std::vector<float> expected = {0.0f, 1.0f, 0.25f,  0.0f,  0.5f,  -1.0f, 0.75f, -0.5f,
                                         1.0f, 0.0f, 0.625f, 0.25f, 0.25f, 0.5f,  0.25f, 0.5f};
    EXPECT_EQ(out, expected);
}

TEST(Resample, DegenerateInputs) {
    // Two whole stereo frames and one sample over, which is dropped even when the rates are equal.
    const std::vector<float> in = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f};
    struct Case {
        const char* name;
        std::vector<float> samples;
        std::uint32_t a;
        std::uint32_t b;
        std::vector<float> stereo;
    };
    const Case cases[] = {
        {"equal rates copy whole frames", in, 44100, 44100, {0.1f, 0.2f, 0.3f, 0.4f}},
        {"source rate 0", in, 0, 48000, {}},
        {"target rate 0", in, 48000, 0, {}},
        {"no samples", {}, 24000, 48000, {}},
        {"a lone sample is no frame", {0.5f}, 24000, 48000, {}},
        {"the odd last sample is ignored", in, 48000, 24000, {0.1f, 0.2f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(resample_stereo(c.samples, c.a, c.b), c.stereo);
    }
}

TEST(Resample, MonoFollowsTheSameRule) {
    const std::vector<float> in = {0.0f, 1.0f, 0.5f};
    EXPECT_EQ(resample_mono(in, 24000, 48000),
              (std::vector<float>{0.0f, 0.5f, 1.0f, 0.75f, 0.5f, 0.5f}));
    // In mono each sample is a frame, so the odd third one stays.
    EXPECT_EQ(resample_mono(in, 48000, 48000), in);
    EXPECT_TRUE(resample_mono(in, 0, 48000).empty());
    EXPECT_TRUE(resample_mono({}, 24000, 48000).empty());
    // floor(3 × 2 / 3) = 2 samples, read at 0 and 1.5.
    EXPECT_EQ(resample_mono(in, 3, 2), (std::vector<float>{0.0f, 0.75f}));
}

TEST(Resample, LengthsAreExact) {
    // Five minutes at 44.1 kHz: 13,230,000 frames become exactly 14,400,000.
    const std::vector<float> mono(std::size_t{300} * 44100, 0.25f);
    // The product 13,230,000 × 48,000 does not fit in 32 bits, so an exact length needs wider
    // arithmetic.
    EXPECT_EQ(resample_mono(mono, 44100, 48000).size(), 300u * 48000);
    const std::vector<float> stereo(std::size_t{2} * 300 * 44100, 0.25f);
    EXPECT_EQ(resample_stereo(stereo, 44100, 48000).size(), 2u * 300 * 48000);
}

}  // namespace
}  // namespace velmora::playback
