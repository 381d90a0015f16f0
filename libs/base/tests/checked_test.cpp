/*
 * Tests integer arithmetic that reports overflow, its saturating counterpart, conversions between
 * number types, and rounding. Most cases sit directly at a type's limit, one step inside and one
 * step outside. The tables for add, subtract and multiply run through a shared helper that
 * compares either the exact result or the error, which must carry the name of the quantity.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "velmora/base/checked.hpp"

namespace {

using namespace velmora::base;

template <class T>
using lim = std::numeric_limits<T>;

// Passed to the operations as the quantity's name; the table helper expects it back in each error.
constexpr std::string_view q = "mel frame count";

// Each operation at the limits of its type: `ok` holds the exact result
// when it fits, nothing when it overflows.
template <class T>
struct OpCase {
    Checked<T> result;
    std::optional<T> ok;
};

// The case index goes into the failure text because the values alone do not tell which row failed.
// A failed ASSERT leaves only this helper, skipping the remaining rows.
template <class T>
void expect_cases(std::initializer_list<OpCase<T>> cases) {
    int i = 0;
    for (const auto& c : cases) {
        if (c.ok) {
            ASSERT_TRUE(c.result.has_value()) << "case " << i;
            EXPECT_EQ(*c.result, *c.ok) << "case " << i;
        } else {
            ASSERT_FALSE(c.result.has_value()) << "case " << i;
            EXPECT_EQ(c.result.error(), OverflowError{q});
        }
        ++i;
    }
}

// 46341 * 46340 is 2147441940 and fits, while 46341 squared is 2147488281 and passes the maximum
// of 2147483647. Negating the minimum, by product or by subtraction from 0, lands one above the
// maximum.
TEST(CheckedArithmetic, Int32Limits) {
    using T = std::int32_t;
    expect_cases<T>({
        {checked_add(lim<T>::max() - 1, 1, q), lim<T>::max()},
        {checked_add(lim<T>::max(), 1, q), std::nullopt},
        {checked_add(lim<T>::min(), -1, q), std::nullopt},
        {checked_sub(lim<T>::min() + 1, 1, q), lim<T>::min()},
        {checked_sub(lim<T>::min(), 1, q), std::nullopt},
        {checked_sub(T{0}, lim<T>::min(), q), std::nullopt},
        {checked_mul(lim<T>::min(), -1, q), std::nullopt},
        {checked_mul(T{46341}, 46340, q), T{2147441940}},
        {checked_mul(T{46341}, 46341, q), std::nullopt},
        {checked_mul(lim<T>::min(), 1, q), lim<T>::min()},
    });
}

// 65536 * 65536 is 4294967296, one above the maximum. The signed operand must count with its true
// value: 5 + -3 is 2, but 2 + -3 is -1 and has no unsigned form.
TEST(CheckedArithmetic, UInt32Limits) {
    using T = std::uint32_t;
    expect_cases<T>({
        {checked_add(lim<T>::max(), 0u, q), lim<T>::max()},
        {checked_add(lim<T>::max(), 1u, q), std::nullopt},
        {checked_sub(T{0}, 1u, q), std::nullopt},
        {checked_sub(T{5}, 5u, q), T{0}},
        {checked_mul(T{65536}, 65535u, q), T{4294901760u}},
        {checked_mul(T{65536}, 65536u, q), std::nullopt},
        {checked_add(T{5}, -3, q), T{2}},  // exact result fits
        {checked_add(T{2}, -3, q), std::nullopt},
    });
}

// The square of 3037000499 is the largest that fits; that of 3037000500 is 9223372037000250000,
// above the maximum of 9223372036854775807.
TEST(CheckedArithmetic, Int64Limits) {
    using T = std::int64_t;
    expect_cases<T>({
        {checked_add(lim<T>::max(), T{1}, q), std::nullopt},
        {checked_add(lim<T>::max(), T{-1}, q), lim<T>::max() - 1},
        {checked_sub(lim<T>::min(), T{1}, q), std::nullopt},
        {checked_sub(T{-1}, lim<T>::max(), q), lim<T>::min()},
        {checked_mul(lim<T>::min(), T{-1}, q), std::nullopt},
        {checked_mul(T{3037000499}, T{3037000499}, q), T{9223372030926249001}},
        {checked_mul(T{3037000500}, T{3037000500}, q), std::nullopt},
    });
}

// Here 2^32 * (2^32 - 1) is 2^64 - 2^32, which equals the 64-bit maximum less the 32-bit one. One
// more in the second factor gives 2^64 and overflows.
TEST(CheckedArithmetic, UInt64Limits) {
    using T = std::uint64_t;
    expect_cases<T>({
        {checked_add(lim<T>::max(), T{1}, q), std::nullopt},
        {checked_add(lim<T>::max() - 1, T{1}, q), lim<T>::max()},
        {checked_sub(T{0}, T{1}, q), std::nullopt},
        {checked_mul(T{1} << 32, (T{1} << 32) - 1, q), lim<T>::max() - lim<std::uint32_t>::max()},
        {checked_mul(T{1} << 32, T{1} << 32, q), std::nullopt},
        {checked_mul(lim<T>::max(), T{0}, q), T{0}},
        {checked_mul(T{480}, 100000u, q), T{48000000}},
    });
}

TEST(CheckedArithmetic, Conversions) {
    EXPECT_EQ(checked_cast<std::int32_t>(std::int64_t{lim<std::int32_t>::max()}, q),
              lim<std::int32_t>::max());
    // The 1 is added in 64 bits, so the sum itself is exact and only the cast can fail.
    EXPECT_FALSE(checked_cast<std::int32_t>(std::int64_t{lim<std::int32_t>::max()} + 1, q));
    EXPECT_FALSE(checked_cast<std::int32_t>(std::int64_t{lim<std::int32_t>::min()} - 1, q));
    // A negative value must be refused, not wrapped to a large unsigned one.
    EXPECT_FALSE(checked_cast<std::uint32_t>(-1, q));
    EXPECT_FALSE(checked_cast<std::uint64_t>(std::int64_t{-1}, q));
    EXPECT_EQ(checked_cast<std::uint64_t>(lim<std::int64_t>::max(), q),
              std::uint64_t{lim<std::int64_t>::max()});
    EXPECT_FALSE(checked_cast<std::int64_t>(lim<std::uint64_t>::max(), q));
    EXPECT_FALSE(checked_cast<std::uint32_t>(std::uint64_t{1} << 32, q));
    EXPECT_EQ(checked_cast<std::uint32_t>((std::uint64_t{1} << 32) - 1, q),
              lim<std::uint32_t>::max());
}

// The fraction is cut toward zero before the range counts: 2147483647.5 becomes the maximum and
// fits, 2147483648.0 does not, and -0.5 becomes an unsigned 0.
TEST(CheckedArithmetic, FromFloat) {
    EXPECT_EQ(checked_from_float<std::int32_t>(2.9, q), 2);
    EXPECT_EQ(checked_from_float<std::int32_t>(-2.9, q), -2);
    EXPECT_EQ(checked_from_float<std::int32_t>(2147483647.5, q), lim<std::int32_t>::max());
    EXPECT_FALSE(checked_from_float<std::int32_t>(2147483648.0, q));
    EXPECT_EQ(checked_from_float<std::int32_t>(-2147483648.9, q), lim<std::int32_t>::min());
    EXPECT_FALSE(checked_from_float<std::int32_t>(-2147483649.0, q));
    EXPECT_EQ(checked_from_float<std::uint32_t>(-0.5, q), 0u);
    EXPECT_FALSE(checked_from_float<std::uint32_t>(-1.0, q));
    EXPECT_FALSE(checked_from_float<std::uint64_t>(18446744073709551616.0, q));
    // This is 2^64 - 2048, the largest double below 2^64, so no double lies between it and the
    // refused value above.
    EXPECT_EQ(checked_from_float<std::uint64_t>(18446744073709549568.0, q), 18446744073709549568u);
    // The range is lopsided: 2^63 is one too large, while -2^63 is exactly the minimum.
    EXPECT_FALSE(checked_from_float<std::int64_t>(9223372036854775808.0, q));
    EXPECT_EQ(checked_from_float<std::int64_t>(-9223372036854775808.0, q),
              lim<std::int64_t>::min());
    // NaN and the infinities have no integer value, so they must give an error.
    EXPECT_FALSE(checked_from_float<std::int64_t>(std::nan(""), q));
    EXPECT_FALSE(checked_from_float<std::int64_t>(lim<double>::infinity(), q));
    EXPECT_FALSE(checked_from_float<std::uint32_t>(-lim<float>::infinity(), q));
}

TEST(CheckedArithmetic, ErrorNamesTheQuantity) {
    const auto r = checked_mul(lim<std::uint64_t>::max(), 2u, "mel frame count");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().display(), "mel frame count overflows");
    EXPECT_EQ(fmt::format("{}", r.error()), "mel frame count overflows");
}

// Saturation clamps toward the side the exact result lies on.
TEST(SaturatingArithmetic, ClampsAtTheBounds) {
    using I32 = std::int32_t;
    using I64 = std::int64_t;
    using U32 = std::uint32_t;
    EXPECT_EQ(saturating_add(I32{2147483647}, I32{10}), lim<I32>::max());
    EXPECT_EQ(saturating_add(I32{-5}, lim<I32>::min()), lim<I32>::min());
    EXPECT_EQ(saturating_add(I32{-60}, I32{240}), 180);
    EXPECT_EQ(saturating_add(lim<I64>::max(), I64{1}), lim<I64>::max());
    EXPECT_EQ(saturating_add(lim<I64>::max(), I64{-1}), lim<I64>::max() - 1);
    EXPECT_EQ(saturating_sub(lim<I64>::min(), I64{1}), lim<I64>::min());
    // The exact result is 2^63, one above the maximum, so it clamps upward although the operand is
    // the minimum.
    EXPECT_EQ(saturating_sub(I64{0}, lim<I64>::min()), lim<I64>::max());
    EXPECT_EQ(saturating_sub(lim<I64>::max(), lim<I64>::min()), lim<I64>::max());
    EXPECT_EQ(saturating_sub(I64{7}, I64{9}), -2);
    EXPECT_EQ(saturating_add(lim<U32>::max(), U32{1}), lim<U32>::max());
    EXPECT_EQ(saturating_sub(U32{3}, U32{5}), 0u);
    EXPECT_EQ(saturating_mul(U32{1u << 31}, U32{4}), lim<U32>::max());
    EXPECT_EQ(saturating_mul(U32{480}, U32{4}), 1920u);
    // The exact product is -2^32, so the clamp goes down; with two negative factors, as on the
    // next line, it goes up.
    EXPECT_EQ(saturating_mul(I32{-65536}, I32{65536}), lim<I32>::min());
    EXPECT_EQ(saturating_mul(lim<I32>::min(), I32{-1}), lim<I32>::max());
    EXPECT_EQ(saturating_mul(I32{-3}, I32{-4}), 12);
    // Also proves that the function works at compile time; 300 clamps to 255.
    static_assert(saturating_add(std::uint8_t{200}, std::uint8_t{100}) == 255);
}

TEST(CheckedRounding, HalfAwayAndTiesEven) {
    struct Case {
        double value;
        double away;
        double even;
    };
    // The last rows catch rounding done by adding 0.5. The sum for 0.49999999999999994 would round
    // up to 1, and 4503599627370497, an odd whole number above 2^52, would move to its even
    // neighbour.
    const Case cases[] = {
        {0.5, 1.0, 0.0},
        {1.5, 2.0, 2.0},
        {2.5, 3.0, 2.0},
        {-0.5, -1.0, -0.0},
        {-1.5, -2.0, -2.0},
        {-2.5, -3.0, -2.0},
        {2.4, 2.0, 2.0},
        {2.6, 3.0, 3.0},
        {-2.6, -3.0, -3.0},
        {0.49999999999999994, 0.0, 0.0},
        {4503599627370497.0, 4503599627370497.0, 4503599627370497.0},
        {1e300, 1e300, 1e300},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(round_half_away(c.value), c.away) << c.value;
        EXPECT_EQ(round_ties_even(c.value), c.even) << c.value;
        // Since -0.0 == 0.0 holds, the comparison above cannot see a lost sign; -0.5 must round to
        // -0.0.
        EXPECT_EQ(std::signbit(round_ties_even(c.value)), std::signbit(c.even)) << c.value;
    }
    EXPECT_EQ(round_ties_even(2.5f), 2.0f);
    EXPECT_EQ(round_ties_even(3.5f), 4.0f);
    EXPECT_EQ(round_half_away(2.5f), 3.0f);
    EXPECT_TRUE(std::isnan(round_ties_even(std::nan(""))));
}

}  // namespace
