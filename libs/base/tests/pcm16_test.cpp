#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "velmora/base/pcm16.hpp"

namespace velmora::base {
namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNan = std::numeric_limits<float>::quiet_NaN();

float from_bits(std::uint32_t bits) {
    return std::bit_cast<float>(bits);
}

// The formulas the writers used before the shared routine, kept here as the
// reference the routine must match bit for bit.

// The engine's WAV output: gain, ceiling and scale in float, then the
// library's nearbyint. Defined for every value but NaN.
std::int16_t headroom_reference(float sample) {
    const float gain = from_bits(0x3F7D11D1);
    const float ceiling = from_bits(0x3F7FB498);
    float s = sample * gain;
    s = s < -ceiling ? -ceiling : (s > ceiling ? ceiling : s);
    float step = std::nearbyint(s * 32767.0f);
    step = step < -32768.0f ? -32768.0f : (step > 32767.0f ? 32767.0f : step);
    return static_cast<std::int16_t>(step);
}

// Stored clips and exported WAV files: the exact product in double, its whole
// part and fraction deciding the rounding.
std::int16_t clip_reference(float sample) {
    if (std::isnan(sample)) {
        return 0;
    }
    const double scaled = 32767.0 * std::clamp(static_cast<double>(sample), -1.0, 1.0);
    const auto whole = static_cast<std::int32_t>(scaled);
    const double fraction = scaled - whole;
    const int odd = whole & 1;
    const int up = static_cast<int>(fraction > 0.5) | (static_cast<int>(fraction == 0.5) & odd);
    const int down = static_cast<int>(fraction < -0.5) | (static_cast<int>(fraction == -0.5) & odd);
    return static_cast<std::int16_t>(whole + up - down);
}

std::int16_t reference(float sample, Pcm16Rule rule) {
    if (std::isnan(sample)) {
        return 0;  // the engine refuses NaN; the routine defines it as silence
    }
    return rule == Pcm16Rule::Clip ? clip_reference(sample) : headroom_reference(sample);
}

const char* name(Pcm16Rule rule) {
    return rule == Pcm16Rule::Clip ? "clip" : "headroom";
}

// Converts `samples` through every form (the 16-bit, 32-bit and byte spans,
// which run the wide lanes and the scalar tail, and one sample at a time) and
// compares each step with the reference; returns the number of mismatches,
// reporting the first few.
int mismatches(const std::vector<float>& samples, Pcm16Rule rule) {
    std::vector<std::int16_t> narrow(samples.size());
    std::vector<std::int32_t> wide(samples.size());
    std::vector<std::uint8_t> bytes(2 * samples.size());
    const bool all_finite = std::ranges::all_of(samples, [](float x) { return std::isfinite(x); });
    EXPECT_EQ(to_pcm16(samples, narrow, rule), all_finite);
    EXPECT_EQ(to_pcm16(samples, wide, rule), all_finite);
    EXPECT_EQ(to_pcm16_le(samples, bytes, rule), all_finite);
    int wrong = 0;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const std::int16_t expected = reference(samples[i], rule);
        std::int16_t from_bytes = 0;
        std::memcpy(&from_bytes, bytes.data() + 2 * i, 2);
        const std::int16_t single = pcm16_step(samples[i], rule);
        if (narrow[i] != expected || wide[i] != expected || from_bytes != expected ||
            single != expected) {
            if (++wrong <= 5) {
                ADD_FAILURE() << name(rule) << " of bits 0x" << std::hex
                              << std::bit_cast<std::uint32_t>(samples[i]) << std::dec
                              << ": expected " << expected << ", span " << narrow[i] << ", wide "
                              << wide[i] << ", bytes " << from_bytes << ", single " << single;
            }
        }
    }
    return wrong;
}

constexpr Pcm16Rule kRules[] = {Pcm16Rule::Clip, Pcm16Rule::Headroom};

TEST(Pcm16, EdgeValuesGiveTheWritersSteps) {
    struct Case {
        float sample;
        std::int16_t clip;
        std::int16_t headroom;
    };
    const std::vector<Case> cases = {
        {0.0f, 0, 0},
        {-0.0f, 0, 0},
        {0.5f, 16384, 16196},  // 16383.5 is a tie: to the even step
        {-0.5f, -16384, -16196},
        {0.25f, 8192, 8098},  // 8191.75 and 8097.97
        {1.0f, 32767, 32392},
        {-1.0f, -32767, -32392},
        {1.5f, 32767, 32729},
        {2.0f, 32767, 32729},
        {-3.0f, -32767, -32729},
        {-7.5f, -32767, -32729},
        {std::numeric_limits<float>::max(), 32767, 32729},
        {std::numeric_limits<float>::lowest(), -32767, -32729},
        {std::numeric_limits<float>::min(), 0, 0},
        {std::numeric_limits<float>::denorm_min(), 0, 0},
        {-std::numeric_limits<float>::denorm_min(), 0, 0},
        {kInf, 32767, 32729},
        {-kInf, -32767, -32729},
        {kNan, 0, 0},
        {-kNan, 0, 0},
        {std::numeric_limits<float>::signaling_NaN(), 0, 0},
        {from_bits(0x7FC01234), 0, 0},
        // 32767 × this value is 1.49999999860 exactly but 1.5 in float: the
        // clip rule sees the exact product.
        {4.577776417136192e-05f, 1, 1},
        // Exact half steps after the engine's gain and scale: 0.5, 2.5 and
        // 3.5 steps go to the even step.
        {from_bits(0x37817c72), 1, 0},
        {from_bits(0x38a1db8f), 3, 2},
        {-from_bits(0x38e299c8), -4, -4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::bit_cast<std::uint32_t>(c.sample));
        EXPECT_EQ(pcm16_step(c.sample, Pcm16Rule::Clip), c.clip);
        EXPECT_EQ(pcm16_step(c.sample, Pcm16Rule::Headroom), c.headroom);
    }
    std::vector<float> samples;
    samples.reserve(cases.size());
    for (const Case& c : cases) {
        samples.push_back(c.sample);
    }
    for (Pcm16Rule rule : kRules) {
        EXPECT_EQ(mismatches(samples, rule), 0);
    }
}

// Every float within a few units in the last place of each value that the
// rules scale onto a half step (k + 0.5 for every k, both signs): the places
// where a rounding or a product can go wrong.
std::vector<float> near_half_steps(Pcm16Rule rule) {
    const double gain = rule == Pcm16Rule::Clip ? 1.0 : static_cast<double>(from_bits(0x3F7D11D1));
    std::vector<float> samples;
    for (int k = 0; k <= 32767; ++k) {
        const auto centre = static_cast<float>((k + 0.5) / 32767.0 / gain);
        float below = centre;
        float above = centre;
        for (int i = 0; i < 8; ++i) {
            below = std::nextafter(below, 0.0f);
            above = std::nextafter(above, kInf);
        }
        for (float x = below; x <= above; x = std::nextafter(x, kInf)) {
            samples.push_back(x);
            samples.push_back(-x);
        }
    }
    return samples;
}

TEST(Pcm16, MatchesTheFormerFormulasAroundEveryHalfStep) {
    for (Pcm16Rule rule : kRules) {
        EXPECT_EQ(mismatches(near_half_steps(rule), rule), 0) << name(rule);
    }
}

TEST(Pcm16, MatchesTheFormerFormulasOverWholeRangesAndRandomBits) {
    std::vector<float> samples;
    // Every float from 0.995 to 1.015 and its negative: where both rules
    // clip (the engine's from about 1.0104 on).
    for (float x = 0.995f; x <= 1.015f; x = std::nextafter(x, kInf)) {
        samples.push_back(x);
        samples.push_back(-x);
    }
    // Floats below 2^-13 at a stride: the first steps, the subnormals, zero.
    for (std::uint32_t bits = 0; bits <= 0x39000000; bits += 4093) {
        samples.push_back(from_bits(bits));
        samples.push_back(-from_bits(bits));
    }
    // Random bit patterns: every exponent, NaNs and infinities included.
    std::mt19937 random(20240117);
    for (int i = 0; i < (1 << 20); ++i) {
        samples.push_back(from_bits(static_cast<std::uint32_t>(random())));
    }
    for (Pcm16Rule rule : kRules) {
        EXPECT_EQ(mismatches(samples, rule), 0) << name(rule);
    }
}

TEST(Pcm16, ReportsANonFiniteSampleWhereverItLies) {
    // Lengths and positions that fall in the wide lanes and in the tail.
    for (std::size_t length : {1U, 15U, 16U, 17U, 40U}) {
        for (std::size_t at = 0; at < length; ++at) {
            for (float bad : {kNan, kInf, -kInf}) {
                std::vector<float> samples(length, 0.25f);
                samples[at] = bad;
                std::vector<std::int16_t> out(length);
                for (Pcm16Rule rule : kRules) {
                    EXPECT_FALSE(to_pcm16(samples, out, rule)) << length << " at " << at;
                    if (length > 1) {
                        EXPECT_EQ(out[(at + 1) % length], reference(0.25f, rule));
                    }
                }
            }
        }
        std::vector<float> samples(length, -0.75f);
        std::vector<std::int32_t> out(length + 1, 77);
        EXPECT_TRUE(to_pcm16(samples, out, Pcm16Rule::Clip));
        EXPECT_EQ(out[length], 77) << "nothing past the samples is written";
    }
    EXPECT_TRUE(to_pcm16({}, std::span<std::int16_t>{}, Pcm16Rule::Headroom));
}

}  // namespace
}  // namespace velmora::base
