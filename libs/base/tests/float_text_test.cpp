/*
 * Checks the float formatters in four styles: RON text, compact JSON, mix keys and a fixed number
 * of decimals. Tables pin the layout at chosen values. For RON and JSON, large sets of generated
 * values are also compared with reference texts that reference_ron and reference_json build from
 * std::to_chars. The JSON check goes through checked_json_float, which compares the string writer
 * with the cursor writer on the way. The random generators have fixed seeds, so a failing value
 * comes up again on the next run with the same library.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "velmora/base/float_text.hpp"

namespace {

using namespace velmora::base;

// The table rows negate these constants too: a NaN has a sign bit, which the RON text shows as
// -NaN while JSON and the mix key drop it.
constexpr double nan64 = std::numeric_limits<double>::quiet_NaN();
constexpr double inf64 = std::numeric_limits<double>::infinity();
constexpr float nan32 = std::numeric_limits<float>::quiet_NaN();
constexpr float inf32 = std::numeric_limits<float>::infinity();

// F is a parameter so that a float row stays a float. Widened to double, 0.35f would need many
// more digits.
template <typename F>
struct Case {
    F value;
    std::string text;
};

// Rows cover signed zero, the non-finite values, both ends of the range and whole numbers too
// large for float to hold exactly. Floats near 99999992 are 8 apart, so 99999990 already reads
// back to the same value and its seven nonzero digits win over the exact eight; the last place is
// filled with a zero.
TEST(FloatTextRon, Float32) {
    const Case<float> cases[] = {
        {120.0f, "120.0"},
        {1.0f, "1.0"},
        {80.0f, "80.0"},
        {0.35f, "0.35"},
        {0.58f, "0.58"},
        {0.8f, "0.8"},
        {-0.25f, "-0.25"},
        {0.0f, "0.0"},
        {-0.0f, "-0.0"},
        {nan32, "NaN"},
        {-nan32, "-NaN"},
        {inf32, "inf"},
        {-inf32, "-inf"},
        {1e20f, "100000000000000000000.0"},
        {1e-7f, "0.0000001"},
        {16777216.0f, "16777216.0"},
        {16777215.0f, "16777215.0"},
        {99999992.0f, "99999990.0"},  // shortest digits, not the exact integer
        {123456790528.0f, "123456790000.0"},
        {-8388607.5f, "-8388607.5"},
        {3.4028235e38f, "340282350000000000000000000000000000000.0"},
        {1e-45f, "0.000000000000000000000000000000000000000000001"},
        {123.456f, "123.456"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ron_float(c.value), c.text) << c.text;
    }
}

// The literal 9007199254740993.0 is 2^53 + 1, which double can't hold; it becomes 9007199254740992
// before the formatter sees it. The smallest subnormal, 5e-324, needs 323 zeros after the point
// before its single digit.
TEST(FloatTextRon, Float64) {
    const Case<double> cases[] = {
        {120.0, "120.0"},
        {0.35, "0.35"},
        {-0.0, "-0.0"},
        {nan64, "NaN"},
        {-nan64, "-NaN"},
        {inf64, "inf"},
        {-inf64, "-inf"},
        {1e20, "100000000000000000000.0"},
        {1e23, "100000000000000000000000.0"},
        {0.1 + 0.2, "0.30000000000000004"},
        {1e-7, "0.0000001"},
        {9007199254740993.0, "9007199254740992.0"},
        {9007199254740991.0, "9007199254740991.0"},
        {-4503599627370495.5, "-4503599627370495.5"},
        {123456789012345677.0, "123456789012345680.0"},
        {5e-324, "0." + std::string(323, '0') + "5"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ron_float(c.value), c.text) << c.text;
    }
}

TEST(FloatTextRon, Float32IsNotItsWidenedDouble) {
    EXPECT_EQ(ron_float(0.35f), "0.35");
    // Widening keeps the value but not the short text: as a double it takes sixteen digits to tell
    // it from its neighbours.
    EXPECT_EQ(ron_float(static_cast<double>(0.35f)), "0.3499999940395355");
}

TEST(FloatTextRon, AppendsToExistingText) {
    std::string out = "gain: ";
    append_ron_float(out, 1.0f);
    append_ron_float(out, -2.5);
    EXPECT_EQ(out, "gain: 1.0-2.5");
}

// The positional text of the shortest digits, built from to_chars'
// scientific form: the reference the formatter's faster paths must match.
template <typename F>
std::string reference_ron(F value) {
    // The value must be finite, since "inf" and "nan" have no exponent for stoi to read; callers
    // test for that first. The sign is taken off here and put back through signbit, which keeps
    // the minus of -0.0.
    char buf[64];
    const auto r =
        std::to_chars(buf, buf + sizeof buf, std::fabs(value), std::chars_format::scientific);
    const std::string sci(buf, r.ptr);
    const std::size_t e = sci.find('e');
    std::string digits = sci.substr(0, e);
    if (digits.size() > 1) {
        digits.erase(1, 1);  // the point
    }
    const int exponent = std::stoi(sci.substr(e + 1));
    std::string out = std::signbit(value) ? "-" : "";
    const int count = static_cast<int>(digits.size());
    // For 1.5e-06 the digits are "15" and the exponent is -6, so five zeros follow the point:
    // 0.0000015.
    if (exponent < 0) {
        out += "0." + std::string(static_cast<std::size_t>(-exponent - 1), '0') + digits;
    } else if (count <= exponent + 1) {
        // Whole numbers: 1.2e+02 has two digits and exponent 2, so one zero is added, giving
        // 120.0. Zero itself is 0e+00 and comes out as 0.0.
        out += digits + std::string(static_cast<std::size_t>(exponent + 1 - count), '0') + ".0";
    } else {
        // The point falls inside the digits: 1.23456e+02 is split after exponent + 1 = 3 digits,
        // giving 123.456.
        out += digits.substr(0, static_cast<std::size_t>(exponent) + 1) + "." +
               digits.substr(static_cast<std::size_t>(exponent) + 1);
    }
    return out;
}

// Every written value reads back to the same bits and has the shortest
// digits, over random bit patterns and over everyday magnitudes.
TEST(FloatTextRon, RoundTripsWithShortestDigits) {
    std::mt19937_64 rng(12345);
    std::uniform_real_distribution<double> everyday(-3e7, 3e7);
    std::uniform_int_distribution<int> scale(0, 20);
    for (int i = 0; i < 40000; ++i) {
        // One draw feeds both types: the double takes all 64 bits and the float the upper 32.
        const auto bits64 = rng();
        double d = std::bit_cast<double>(bits64);
        float f = std::bit_cast<float>(static_cast<std::uint32_t>(bits64 >> 32));
        // Odd rounds replace the raw patterns, whose exponents are spread over the whole range,
        // with values of up to 3e7 divided by a power of ten from 0 to 20.
        if (i % 2 == 1) {
            d = everyday(rng) / std::pow(10.0, scale(rng));
            f = static_cast<float>(d);
        }
        // Random patterns can be NaN or infinite, and those have no reference text.
        if (std::isfinite(d)) {
            const std::string text = ron_float(d);
            double back = 0;
            const auto r = std::from_chars(text.data(), text.data() + text.size(), back);
            ASSERT_EQ(r.ec, std::errc()) << text;
            // Comparing bits tells -0.0 from 0.0, which == would take as equal.
            ASSERT_EQ(std::bit_cast<std::uint64_t>(back), std::bit_cast<std::uint64_t>(d)) << text;
            ASSERT_EQ(text, reference_ron(d));
        }
        if (std::isfinite(f)) {
            const std::string text = ron_float(f);
            float back = 0;
            const auto r = std::from_chars(text.data(), text.data() + text.size(), back);
            ASSERT_EQ(r.ec, std::errc()) << text;
            ASSERT_EQ(std::bit_cast<std::uint32_t>(back), std::bit_cast<std::uint32_t>(f)) << text;
            ASSERT_EQ(text, reference_ron(f));
        }
    }
}

// The rows sit close to both switches of layout. 1e15 and 9999999999999998 are still positional
// while 1e16 is 1e+16; 0.00001 is positional while 0.0000015 is 1.5e-6. JSON has no NaN or
// infinity, so those give null.
TEST(FloatTextJson, Layout) {
    const Case<double> cases[] = {
        {1e16, "1e+16"},
        {1.5e-6, "1.5e-6"},
        {0.0000015, "1.5e-6"},
        {0.00001, "0.00001"},
        {0.000012, "0.000012"},
        {1e15, "1000000000000000.0"},
        {1.5e15, "1500000000000000.0"},
        {9999999999999998.0, "9999999999999998.0"},
        {1.25e16, "1.25e+16"},
        {1e100, "1e+100"},
        {1e-100, "1e-100"},
        {-2.5e-7, "-2.5e-7"},
        {static_cast<double>(0.7f), "0.699999988079071"},
        {0.0, "0.0"},
        {-0.0, "-0.0"},
        {120.0, "120.0"},
        {1.0, "1.0"},
        {12.5, "12.5"},
        {-0.25, "-0.25"},
        {123456.789, "123456.789"},
        {5e-324, "5e-324"},
        {1.7976931348623157e308, "1.7976931348623157e+308"},
        {nan64, "null"},
        {-nan64, "null"},
        {inf64, "null"},
        {-inf64, "null"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(json_float(c.value), c.text) << c.text;
    }
}

TEST(FloatTextJson, Float32) {
    EXPECT_EQ(json_float(440.1f), "440.1");
    // The float overload writes 440.1, so a caller that widens first changes the text.
    EXPECT_EQ(json_float(static_cast<double>(440.1f)), "440.1000061035156");
    EXPECT_EQ(json_float(220.0f), "220.0");
    EXPECT_EQ(json_float(1e16f), "1e+16");
    EXPECT_EQ(json_float(-0.0f), "-0.0");
    EXPECT_EQ(json_float(std::numeric_limits<float>::quiet_NaN()), "null");
}

// The compact-JSON text built from to_chars' scientific form: positional
// (as reference_ron) for decimal exponents -5 to 15, else d.ddde+x.
template <typename F>
std::string reference_json(F value) {
    if (!std::isfinite(value)) {
        return "null";
    }
    char buf[64];
    const auto r =
        std::to_chars(buf, buf + sizeof buf, std::fabs(value), std::chars_format::scientific);
    const std::string sci(buf, r.ptr);
    const std::size_t e = sci.find('e');
    const int exponent = std::stoi(sci.substr(e + 1));
    // Past these bounds the exponent is rebuilt from its number, because to_chars pads it to two
    // digits: 1.5e-06 becomes 1.5e-6, and 1e+16 keeps its plus sign.
    if (exponent >= -5 && exponent <= 15) {
        return reference_ron(value);
    }
    return (std::signbit(value) ? "-" : "") + sci.substr(0, e) + "e" + (exponent < 0 ? "-" : "+") +
           std::to_string(std::abs(exponent));
}

// Both forms of the writer, the string and the cursor one; the cursor one
// stays inside its room.
template <typename F>
std::string checked_json_float(F value) {
    std::string text = json_float(value);
    // The eight extra bytes are a guard zone. They are filled with '#' and must still hold it
    // after the write, so a writer that runs past json_float_max_size shows up even if the end it
    // returns looks right.
    char room[json_float_max_size + 8];
    std::fill(std::begin(room), std::end(room), '#');
    const char* end = write_json_float(room, value);
    // The cursor writer returns the end of its text and adds no terminator that this check relies
    // on, so the string is built from the two pointers.
    EXPECT_EQ(std::string(static_cast<const char*>(room), end), text);
    EXPECT_LE(end - room, static_cast<std::ptrdiff_t>(json_float_max_size));
    EXPECT_TRUE(
        std::all_of(room + json_float_max_size, std::end(room), [](char c) { return c == '#'; }));
    return text;
}

// The written text is the reference's over random bit patterns, everyday
// magnitudes and the neighbours of every bound where the layout or the way
// it is built changes (1e-5, 2^24, 2^53, 1e16, and the integers).
TEST(FloatTextJson, MatchesTheReferenceEverywhere) {
    std::vector<double> doubles = {0.0, -0.0, 5e-324, -5e-324, 1.7976931348623157e308};
    std::vector<float> floats = {0.0f, -0.0f, 1e-45f, std::numeric_limits<float>::max()};
    // For each bound the loops take the bound and the 49 values on either side of it, in both
    // signs. Float gets its own steps, since its neighbours lie much further apart than those of
    // double.
    for (const double bound : {1e-5, 16777216.0, 9007199254740992.0, 1e15, 1e16, 1.0, 0.1}) {
        double up = bound;
        double down = bound;
        for (int i = 0; i < 50; ++i) {
            doubles.insert(doubles.end(), {up, -up, down, -down});
            up = std::nextafter(up, inf64);
            down = std::nextafter(down, 0.0);
        }
        auto fup = static_cast<float>(bound);
        auto fdown = fup;
        for (int i = 0; i < 50; ++i) {
            floats.insert(floats.end(), {fup, -fup, fdown, -fdown});
            fup = std::nextafter(fup, inf32);
            fdown = std::nextafter(fdown, 0.0f);
        }
    }
    std::mt19937_64 rng(777);
    std::uniform_real_distribution<double> everyday(-1000.0, 1000.0);
    // Powers from -8 to 20 carry values of up to 1000 across both layout switches while staying
    // well inside the range of float.
    std::uniform_int_distribution<int> scale(-8, 20);
    for (int i = 0; i < 40000; ++i) {
        const auto bits = rng();
        doubles.push_back(std::bit_cast<double>(bits));
        floats.push_back(std::bit_cast<float>(static_cast<std::uint32_t>(bits >> 32)));
        const double everyday_value = everyday(rng) * std::pow(10.0, scale(rng));
        doubles.push_back(everyday_value);
        floats.push_back(static_cast<float>(everyday_value));
        // Rounding adds whole numbers, and small negative values round to -0.0.
        doubles.push_back(std::round(everyday_value));
    }
    for (const double d : doubles) {
        ASSERT_EQ(checked_json_float(d), reference_json(d)) << reference_json(d);
    }
    for (const float f : floats) {
        ASSERT_EQ(checked_json_float(f), reference_json(f)) << reference_json(f);
    }
}

// Unlike the other styles, whole numbers get no ".0" here. The sign of zero is kept, but both NaNs
// give one text.
TEST(FloatTextMixKey, Float32) {
    const Case<float> cases[] = {
        {1.0f, "1"},     {0.75f, "0.75"},  {-0.5f, "-0.5"}, {0.0000001f, "0.0000001"},
        {0.0f, "0"},     {-0.0f, "-0"},    {nan32, "NaN"},  {-nan32, "NaN"},
        {inf32, "inf"},  {-inf32, "-inf"}, {0.35f, "0.35"}, {1e20f, "100000000000000000000"},
        {-12.0f, "-12"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(mix_key_float(c.value), c.text) << c.text;
    }
    EXPECT_EQ(mix_key_float(1.0), "1");
    EXPECT_EQ(mix_key_float(static_cast<double>(0.35f)), "0.3499999940395355");
}

// Rounding goes by the exact binary value and not by the decimal literal. 0.125 is exactly
// representable, so two decimals are a true tie and go away from zero to 0.13, while 1.005 is
// stored slightly low and gives 1.00. A negative count of decimals acts as zero, and a carry may
// add a digit: 99.95 becomes 100.0.
TEST(FloatTextFixed, Decimals) {
    struct FixedCase {
        double value;
        int decimals;
        const char* text;
    };
    const FixedCase cases[] = {
        {0.7, 3, "0.700"},
        {static_cast<double>(0.7f), 3, "0.700"},
        {70.0, 2, "70.00"},
        {2.0 / 3.0, 2, "0.67"},
        {12.3456, 0, "12"},
        {0.125, 2, "0.13"},  // exact binary tie: away from zero
        {-0.125, 2, "-0.13"},
        {2.5, 0, "3"},
        {-2.5, 0, "-3"},
        {0.5, 0, "1"},
        {9.5, 0, "10"},
        {99.95, 1, "100.0"},  // 99.95 is just above the tie in binary
        {0.995, 2, "0.99"},   // likewise below
        {0.375, 2, "0.38"},
        {1.005, 2, "1.00"},  // 1.005 is 1.00499999999999989...
        {-0.0, 1, "-0.0"},
        {0.0, 0, "0"},
        {1e21, 1, "1000000000000000000000.0"},
        {5e-324, 3, "0.000"},
        {1.0, -1, "1"},
        {nan64, 2, "NaN"},
        {inf64, 2, "inf"},
        {-inf64, 2, "-inf"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(fixed_decimal(c.value, c.decimals), c.text) << c.text;
    }
}

TEST(FloatTextFixed, ManyDecimalsAreExact) {
    // 0.1 holds 55 significant decimals; beyond them only zeros follow.
    const std::string text = fixed_decimal(0.1, 60);
    // Sixty decimals were asked for, so the 55 real ones are followed by five zeros.
    EXPECT_EQ(text, "0.100000000000000005551115123125782702118158340454101562500000");
}

}  // namespace
