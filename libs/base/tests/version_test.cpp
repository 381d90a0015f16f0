/*
 * Compares the product version with a fixed text; both must change together.
 */
#include <gtest/gtest.h>

#include "velmora/base/version.hpp"

TEST(ProductVersion, IsTheReleaseText) {
    EXPECT_EQ(velmora::base::product_version(), "0.1.0-beta.1");
}
