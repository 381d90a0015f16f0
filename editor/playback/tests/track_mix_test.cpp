/*
 * Checks the left and right gains computed from a track's gain and pan, including values that are
 * not finite.
 */
#include "velmora/playback/track_mix.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace velmora::playback {
namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

TEST(PanGains, ConstantPowerLawWithBadValuesSilencedOrCentred) {
    struct Case {
        const char* name;
        float gain;
        float pan;
        std::pair<float, float> expected;
    };
    // Computed by the function under test, then pinned to literal numbers at the end; the cases
    // that use it rest on that last check. A finite pan out of range is clamped to the side, but
    // an infinite one falls back to centre.
    const auto centre = pan_gains(2.0f, 0.0f);
    const Case cases[] = {
        {"hard left", 2.0f, -1.0f, {2.0f, 0.0f}},
        {"centre", 1.0f, 0.0f, {0.70710677f, 0.70710677f}},
        {"beyond the right behaves as right", 1.0f, 2.0f, pan_gains(1.0f, 1.0f)},
        {"a NaN pan behaves as centre", 2.0f, kNaN, centre},
        {"an infinite pan behaves as centre", 2.0f, -kInf, centre},
        {"a NaN gain is silent", kNaN, 0.5f, {0.0f, 0.0f}},
        {"an infinite gain is silent", kInf, 0.5f, {0.0f, 0.0f}},
        {"a negative infinite gain is silent", -kInf, 0.0f, {0.0f, 0.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(pan_gains(c.gain, c.pan), c.expected);
    }
    EXPECT_EQ(centre, std::pair(2.0f * 0.70710677f, 2.0f * 0.70710677f));
}

}  // namespace
}  // namespace velmora::playback
