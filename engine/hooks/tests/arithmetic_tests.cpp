/*
 * Pins down the arithmetic shared by the hooks: time to frames, voicing and clamping limits,
 * cents, cache numbers and the hook error. The cases concentrate on rounding edges, NaN and
 * infinities.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "quorvantel/hooks/arithmetic.hpp"
#include "quorvantel/hooks/plugin.hpp"
#include "quorvantel/hooks/settings.hpp"
#include "velmora/json/write.hpp"

namespace {

using namespace quorvantel::hooks;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

TEST(hook_chain, MillisecondsToFrames) {
    struct Case {
        float ms;
        std::uint64_t frames;
    };
    // A frame is 10 ms and halves round up, so 15 gives 2 and 25 gives 3. Negative values and NaN
    // give 0, while 3.0e20 would need 3.0e19 frames, more than 64 bits hold, and saturates.
    const Case cases[] = {
        {0.0f, 0},  {-0.0f, 0}, {4.9f, 0},    {5.0f, 1},       {15.0f, 2},
        {25.0f, 3}, {80.0f, 8}, {120.0f, 12}, {-5.0f, 0},      {-100.0f, 0},
        {kNaN, 0},  {-kInf, 0}, {kInf, kMax}, {3.0e20f, kMax}, {1024000.0f, 102400},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ms_to_frames(c.ms), c.frames) << c.ms;
    }
}

TEST(hook_chain, VoicedFramesAndWrittenRange) {
    EXPECT_TRUE(is_voiced(40.0f));
    EXPECT_TRUE(is_voiced(2500.0f));
    EXPECT_FALSE(is_voiced(39.9f));
    EXPECT_FALSE(is_voiced(0.0f));
    EXPECT_FALSE(is_voiced(kNaN));
    EXPECT_FALSE(is_voiced(kInf));
    EXPECT_EQ(clamp_hz(35.0f), 40.0f);
    // A frame counts as voiced up to at least 2500 Hz, yet written values stop at 2000.
    EXPECT_EQ(clamp_hz(2500.0f), 2000.0f);
    EXPECT_EQ(clamp_hz(440.0f), 440.0f);
    EXPECT_TRUE(std::isnan(clamp_hz(kNaN)));
    EXPECT_EQ(clamp01(-0.5f), 0.0f);
    EXPECT_EQ(clamp01(1.5f), 1.0f);
}

TEST(hook_chain, Cents) {
    EXPECT_FLOAT_EQ(shift_cents(200.0f, 1200.0f), 400.0f);
    EXPECT_NEAR(shift_cents(200.0f, 50.0f), 205.86f, 0.01f);
    // The result is positive when the first pitch is the higher.
    EXPECT_NEAR(cents_between(440.0f, 415.3f), 100.0f, 0.05f);
}

TEST(hook_chain, CacheNumbersAreExactWidenings) {
    // The long digits are those of the 32-bit 0.7 widened to a double, not of the decimal 0.7.
    EXPECT_EQ(velmora::json::to_compact(cache_number(0.7f)), "0.699999988079071");
    EXPECT_EQ(velmora::json::to_compact(cache_number(0.58f)), "0.5799999833106995");
    EXPECT_EQ(velmora::json::to_compact(cache_number(80.0f)), "80.0");
    // Non-finite values become null.
    EXPECT_TRUE(cache_number(kNaN).is_null());
    EXPECT_TRUE(cache_number(-kInf).is_null());
}

TEST(hook_chain, FailuresAreInvalidTiming) {
    const quorvantel::error::Error e = hook_error("x failed");
    // Asserted first, since the message check makes sense only for this kind of error.
    ASSERT_TRUE(e.is<quorvantel::error::InvalidTiming>());
    EXPECT_EQ(e.display(), "invalid timing: x failed");
}

}  // namespace
