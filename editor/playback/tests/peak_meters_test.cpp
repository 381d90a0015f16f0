/*
 * A meter slot keeps the highest value raised since it was last taken, and taking it sets it back
 * to 0. Zero, negative and non-finite values change nothing. The last test raises one slot from
 * two threads and takes it after both have ended.
 */
#include "velmora/playback/peak_meters.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>
#include <vector>

namespace velmora::playback {
namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// A NaN side leaves the other side's magnitude, but one infinite side cancels the whole frame:
// -inf with 0.5 gives 0, not 0.5.
TEST(PeakMeters, FramePeakIgnoresANaNSideAndInfiniteFrames) {
    struct Case {
        float left;
        float right;
        float peak;
    };
    const Case cases[] = {
        {0.5f, -0.75f, 0.75f}, {-0.5f, 0.25f, 0.5f}, {kNaN, -0.25f, 0.25f}, {0.25f, kNaN, 0.25f},
        {kNaN, kNaN, 0.0f},    {-kInf, 0.5f, 0.0f},  // an infinite frame raises nothing
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.left << " " << c.right);
        EXPECT_EQ(PeakMeters::frame_peak(c.left, c.right), c.peak);
    }
}

TEST(PeakMeters, RaiseKeepsTheMaximumUntilTaken) {
    PeakMeters meters;
    meters.raise(4, 0.25f);
    meters.raise(4, 0.5f);
    meters.raise(4, 0.125f);
    meters.raise(PeakMeters::kMaster, 0.75f);
    EXPECT_EQ(meters.take(4), 0.5f);
    EXPECT_EQ(meters.take(4), 0.0f);
    EXPECT_EQ(meters.take(PeakMeters::kMaster), 0.75f);
    EXPECT_EQ(meters.take(3), 0.0f);
}

TEST(PeakMeters, NonFiniteAndNegativeValuesRaiseNothing) {
    PeakMeters meters;
    // Slot 0 shows that such values do not disturb a peak already held, slot 1 that they do not
    // start one.
    meters.raise(0, 0.25f);
    for (const float v : {kInf, -kInf, kNaN, -0.0f, -0.5f, 0.0f}) {
        meters.raise(0, v);
        meters.raise(1, v);
    }
    EXPECT_EQ(meters.take(0), 0.25f);
    EXPECT_EQ(meters.take(1), 0.0f);
}

TEST(PeakMeters, TwoThreadsRaisingOneSlotKeepTheMaximum) {
    PeakMeters meters;
    constexpr int kSteps = 200000;
    const auto climb = [&](int parity) {
        for (int i = parity; i < kSteps; i += 2) {
            // Both threads climb at once, so a raise made of a separate read and write could put
            // back a lower value.
            meters.raise(7, static_cast<float>(i) / kSteps);
        }
    };
    std::thread even(climb, 0);
    std::thread odd(climb, 1);
    even.join();
    odd.join();
    // The last odd step, 199999, is the highest of both climbs.
    EXPECT_EQ(meters.take(7), static_cast<float>(kSteps - 1) / kSteps);
}

}  // namespace
}  // namespace velmora::playback
