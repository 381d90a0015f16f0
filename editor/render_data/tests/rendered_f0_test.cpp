/*
 * Checks which frame values RenderedF0::from_hz accepts, what it fills in beside them, and that it
 * takes the caller's buffer over without copying.
 */
#include "velmora/render_data/rendered_f0.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <utility>
#include <vector>

namespace velmora::render_data {
namespace {

TEST(RenderedF0, FromHzKeepsTheValuesAndRefusesNonFiniteOrNegative) {
    using L = std::numeric_limits<float>;
    const auto empty = RenderedF0::from_hz({});
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->hz.empty());

    const auto curve = RenderedF0::from_hz({0.0f, -0.0f, 220.5f, L::denorm_min(), L::max()});
    ASSERT_TRUE(curve) << curve.error();
    EXPECT_EQ(curve->hz.size(), 5u);
    // Since -0 equals 0, only the sign bit shows that the value was kept unchanged.
    EXPECT_TRUE(std::signbit(curve->hz[1]));
    EXPECT_EQ(curve->auxiliary, std::nullopt);
    EXPECT_EQ(curve->frame_period_s, 0.01);

    // The bad value stands second, after a good one, so a check of the first frame alone would not
    // pass.
    for (const float bad : {L::quiet_NaN(), -L::quiet_NaN(), L::infinity(), -L::infinity(), -1.0f,
                            -L::min(), -L::denorm_min()}) {
        const auto refused = RenderedF0::from_hz({100.0f, bad});
        ASSERT_FALSE(refused) << bad;
        EXPECT_EQ(refused.error(), "F0 contains non-finite or negative frame data");
    }
}

TEST(RenderedF0, FromHzTakesTheListOver) {
    std::vector<float> hz(1000, 110.0f);
    const float* data = hz.data();
    const auto curve = RenderedF0::from_hz(std::move(hz));
    ASSERT_TRUE(curve);
    // An equal address proves that the vector's storage was moved.
    EXPECT_EQ(curve->hz.data(), data);
}

}  // namespace
}  // namespace velmora::render_data
