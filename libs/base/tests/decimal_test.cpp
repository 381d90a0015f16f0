/*
 * Checks which texts count as an unsigned decimal: digits with at most one leading plus, within 64
 * bits.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>

#include "velmora/base/decimal.hpp"

namespace velmora::base {
namespace {

TEST(Decimal, DigitsWithAnOptionalPlus) {
    EXPECT_EQ(parse_unsigned_decimal("0"), 0u);
    EXPECT_EQ(parse_unsigned_decimal("+42"), 42u);
    EXPECT_EQ(parse_unsigned_decimal("18446744073709551615"),
              std::numeric_limits<std::uint64_t>::max());
    for (const char* bad :
         {"", "+", "-1", " 1", "1 ", "1.0", "0x1", "++1", "18446744073709551616"}) {
        EXPECT_EQ(parse_unsigned_decimal(bad), std::nullopt) << bad;
    }
    // The second argument is the largest value accepted, so 4294967296 fails here although it fits
    // 64 bits.
    EXPECT_EQ(parse_unsigned_decimal("4294967295", 4294967295u), 4294967295u);
    EXPECT_EQ(parse_unsigned_decimal("4294967296", 4294967295u), std::nullopt);
}

}  // namespace
}  // namespace velmora::base
