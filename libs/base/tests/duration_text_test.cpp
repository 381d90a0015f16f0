/*
 * Checks that ms_text writes two decimals and rounds, so 1234.567 becomes 1234.57.
 */
#include <gtest/gtest.h>

#include "velmora/base/duration_text.hpp"

namespace velmora::base {
namespace {

TEST(DurationText, TwoDecimals) {
    EXPECT_EQ(ms_text(0.0), "0.00");
    EXPECT_EQ(ms_text(1.5), "1.50");
    EXPECT_EQ(ms_text(1234.567), "1234.57");
}

}  // namespace
}  // namespace velmora::base
