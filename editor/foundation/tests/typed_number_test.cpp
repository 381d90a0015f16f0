/*
 * Checks how typed_number turns typed text into a number of a given type. Text that is not a
 * finite number gives an empty optional, while a finite number out of range is clamped to the
 * bounds, or to the type's own limits where no bounds are given.
 */
#include "velmora/foundation/typed_number.hpp"

#include <cstdint>
#include <limits>
#include <optional>

#include <gtest/gtest.h>

namespace velmora::foundation {
namespace {

TEST(TypedNumber, RefusedTextKeepsTheValueANumberIsClampedInItsType) {
    using U32 = std::optional<std::uint32_t>;
    struct Case {
        const char* text;
        U32 lo;
        U32 hi;
        U32 want;
    };
    // An empty want means refusal, and empty bounds leave only the type's limits: "-5" becomes 10
    // with a lower bound of 10 but 0 without one. Spaces around the number and one leading plus
    // are accepted; trailing words are not.
    const Case unsigned_cases[] = {
        {"25", 10U, 60U, 25U},
        {"  +25\t", 10U, 60U, 25U},
        {"1e308", 10U, 60U, 60U},
        {"-5", 10U, 60U, 10U},
        {"-5", {}, {}, 0U},
        {"1e308", {}, {}, std::numeric_limits<std::uint32_t>::max()},
        {"4294967296", {}, {}, std::numeric_limits<std::uint32_t>::max()},
        {"12.5", {}, {}, 13U},
        {"60", 60U, 10U, 60U},  // bounds the wrong way round swap
        {"nan", 10U, 60U, {}},
        {"inf", {}, {}, {}},
        {"1e", {}, {}, {}},
        {"12 ms", {}, {}, {}},
        {"", {}, {}, {}},
        {"+", {}, {}, {}},
        {"+-5", {}, {}, {}},
    };
    for (const Case& c : unsigned_cases) {
        EXPECT_EQ(typed_number<std::uint32_t>(c.text, c.lo, c.hi), c.want) << c.text;
    }

    using F64 = std::optional<double>;
    struct FloatCase {
        const char* text;
        F64 lo;
        F64 hi;
        F64 want;
    };
    // "1e999" is too large for a double and is refused, whereas "1e308" is still finite and so is
    // clamped to 200.
    const FloatCase double_cases[] = {
        {"nan", 20.0, 200.0, {}}, {"-nan", {}, {}, {}},          {"infinity", {}, {}, {}},
        {"1e999", {}, {}, {}},    {"1e308", 20.0, 200.0, 200.0}, {"1e308", {}, {}, 1e308},
        {"2.5", {}, {}, 2.5},     {".5", {}, {}, 0.5},           {"-12", 5.0, 5.0, 5.0},
    };
    for (const FloatCase& c : double_cases) {
        EXPECT_EQ(typed_number<double>(c.text, c.lo, c.hi), c.want) << c.text;
    }

    // Finite as a double but beyond float, so it stops at the largest finite float rather than
    // becoming infinity.
    EXPECT_EQ(typed_number<float>("1e308", {}, {}), std::numeric_limits<float>::max());
    EXPECT_EQ(typed_number<float>("-1e308", {}, {}), std::numeric_limits<float>::lowest());
    EXPECT_EQ(typed_number<std::int8_t>("-1000", {}, {}), std::int8_t{-128});
    EXPECT_EQ(typed_number<std::int8_t>("-2.5", {}, {}), std::int8_t{-3});
    // This is 2^64 − 1, which a double cannot hold: going through one would round it to 2^64.
    EXPECT_EQ(typed_number<std::uint64_t>("18446744073709551615", {}, {}),
              std::numeric_limits<std::uint64_t>::max())
        << "a whole number within the type is read exactly";
    EXPECT_EQ(typed_number<std::int64_t>("1e300", {}, {}),
              std::numeric_limits<std::int64_t>::max());
}

}  // namespace
}  // namespace velmora::foundation
