/*
 * Checks the conversion of seconds to whole 100 ns units against a table of rounding, zero,
 * invalid and very large inputs.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "velmora/sinsy/time_units.hpp"

namespace velmora::sinsy {
namespace {

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(time_units, SecondsTo100ns) {
    struct Case {
        double seconds;
        std::int64_t units;
    };
    // Negative, NaN and infinite inputs all give 0. Positive infinity therefore differs from the
    // finite 1.0e300, which saturates at kMax.
    const Case cases[] = {
        {0.5, 5'000'000},
        {0.375, 3'750'000},
        {1.5 / 10'000'000.0, 2},  // halves away from zero
        {2.5 / 10'000'000.0, 3},
        {0.4 / 10'000'000.0, 0},
        {0.0, 0},
        {-0.0, 0},
        {-1.0, 0},
        {std::numeric_limits<double>::quiet_NaN(), 0},
        {kInf, 0},
        {-kInf, 0},
        {9.0e11, 9'000'000'000'000'000'000},
        {922'337'203'685.4775, kMax},  // 2^63 units
        {1.0e300, kMax},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(seconds_to_100ns(c.seconds), c.units) << c.seconds;
    }
}

}  // namespace
}  // namespace velmora::sinsy
