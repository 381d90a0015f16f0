#include "velmora/base/float_text.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <system_error>

namespace velmora::base {

namespace {

// The shortest round-trip decimal of a finite value: digits d1 d2 ... dn
// (no leading zero unless the value is zero) and the power of ten of d1.
struct Decimal {
    std::array<char, 24> digits{};
    int count = 0;
    int exponent = 0;
};

// Reads to_chars' scientific form "d[.ddd]e[+-]xx".
Decimal parse_scientific(const char* begin, const char* end) {
    Decimal d;
    const char* e = begin + 1;
    while (*e != 'e') {
        ++e;
    }
    // The first digit, then the fraction's digits after the point, if any;
    // counted locally so that no store of the count waits on a digit's.
    d.digits[0] = *begin;
    std::size_t count = 1;
    if (e - begin > 2) {
        const auto fraction = static_cast<std::size_t>(e - begin - 2);
        std::memcpy(d.digits.data() + 1, begin + 2, fraction);
        count += fraction;
    }
    d.count = static_cast<int>(count);
    const char* p = e + 1;
    const bool negative = *p == '-';
    ++p;
    int exponent = 0;
    for (; p != end; ++p) {
        exponent = exponent * 10 + (*p - '0');
    }
    d.exponent = negative ? -exponent : exponent;
    return d;
}

template <typename F>
Decimal shortest_decimal(F magnitude) {
    std::array<char, 40> buf{};
    const auto result = std::to_chars(buf.data(), buf.data() + buf.size(), magnitude,
                                      std::chars_format::scientific);
    return parse_scientific(buf.data(), result.ptr);
}

void append_zeros(std::string& out, int n) {
    if (n > 0) {
        out.append(static_cast<std::size_t>(n), '0');
    }
}

// Positional notation of the decimal; ".0" is added to integral values when
// `point_zero` is set.
void append_positional(std::string& out, const Decimal& d, bool point_zero) {
    const std::string_view digits(d.digits.data(), static_cast<std::size_t>(d.count));
    if (d.exponent < 0) {
        out.append("0.");
        append_zeros(out, -d.exponent - 1);
        out.append(digits);
        return;
    }
    const int integer_digits = d.exponent + 1;
    if (d.count <= integer_digits) {
        out.append(digits);
        append_zeros(out, integer_digits - d.count);
        if (point_zero) {
            out.append(".0");
        }
        return;
    }
    out.append(digits.substr(0, static_cast<std::size_t>(integer_digits)));
    out.push_back('.');
    out.append(digits.substr(static_cast<std::size_t>(integer_digits)));
}

// Positional notation of the shortest round-trip digits of a finite value,
// with a leading '-' when the sign bit is set.
//
// Fast path: below 2^24 (f32) or 2^53 (f64) std::to_chars' shortest fixed
// form is exactly this text: whole numbers there are exact and need every
// digit, and other values get their shortest digits. From there on to_chars
// would write the exact integer rather than the shortest digits padded with
// zeros, so the digits are laid out here.
template <typename F>
void append_shortest_positional(std::string& out, F value, bool point_zero) {
    constexpr F exact_limit = sizeof(F) == 4 ? F(16777216.0) : F(9007199254740992.0);
    const F magnitude = std::fabs(value);
    if (magnitude >= exact_limit) {
        if (std::signbit(value)) {
            out.push_back('-');
        }
        append_positional(out, shortest_decimal(magnitude), point_zero);
        return;
    }
    // The longest fixed text below the limit: "-0." and 1074 decimals for f64.
    std::array<char, 1100> buf;
    const auto result =
        std::to_chars(buf.data(), buf.data() + buf.size() - 2, value, std::chars_format::fixed);
    char* end = result.ptr;
    if (point_zero && value == static_cast<F>(static_cast<std::int64_t>(value))) {
        *end++ = '.';
        *end++ = '0';
    }
    out.append(buf.data(), static_cast<std::size_t>(end - buf.data()));
}

template <typename F>
void append_ron(std::string& out, F value) {
    if (std::isnan(value)) {
        out.append(std::signbit(value) ? "-NaN" : "NaN");
    } else if (std::isinf(value)) {
        out.append(value < 0 ? "-inf" : "inf");
    } else {
        append_shortest_positional(out, value, true);
    }
}

template <typename F>
void append_mix_key(std::string& out, F value) {
    if (std::isnan(value)) {
        out.append("NaN");
    } else if (std::isinf(value)) {
        out.append(value < 0 ? "-inf" : "inf");
    } else {
        append_shortest_positional(out, value, false);
    }
}

// True when the exact value of the finite `value` lies exactly halfway
// between two multiples of 10^-decimals. value = m * 2^e with m odd is such a
// tie when value * 2 * 10^decimals = m * 5^decimals * 2^(e + 1 + decimals) is
// an odd integer, that is when e == -(decimals + 1).
bool is_decimal_tie(double value, int decimals) {
    if (value == 0.0) {
        return false;
    }
    int e = 0;
    const double fraction = std::frexp(std::fabs(value), &e);  // value = fraction * 2^e
    // fraction * 2^53 is the 53-bit integer significand (exact for normal and
    // subnormal values alike, as frexp normalises).
    auto m = static_cast<std::uint64_t>(std::ldexp(fraction, 53));
    e -= 53;
    const int trailing = std::countr_zero(m);
    return e + trailing == -(decimals + 1);
}

// Adds one unit in the last place to a digit string written by to_chars in
// fixed notation (digits, an optional point; the sign is not included).
void increment_last_digit(std::string& digits) {
    for (std::size_t i = digits.size(); i-- > 0;) {
        if (digits[i] == '.') {
            continue;
        }
        if (digits[i] != '9') {
            ++digits[i];
            return;
        }
        digits[i] = '0';
    }
    digits.insert(digits.begin(), '1');
}

// Writes the JSON text of a finite value at `out` (json_float_max_size
// bytes of room) and returns its end.
//
// Fast path: from 1e-5 up to the exact limit of append_shortest_positional,
// and zero, the text is positional, and std::to_chars' shortest fixed form
// is exactly it (see there), written straight into the output. (A value is
// at least 1e-5 exactly when its shortest digits are: rounding is monotonic.)
template <typename F>
char* write_json_finite(char* out, F value) {
    constexpr F exact_limit = sizeof(F) == 4 ? F(16777216.0) : F(9007199254740992.0);
    const F magnitude = std::fabs(value);
    char* const end = out + json_float_max_size;
    if (magnitude == F(0) || (magnitude >= F(1e-5) && magnitude < exact_limit)) {
        char* p = std::to_chars(out, end, value, std::chars_format::fixed).ptr;
        if (value == static_cast<F>(static_cast<std::int64_t>(value))) {
            *p++ = '.';
            *p++ = '0';
        }
        return p;
    }
    if (std::signbit(value)) {
        *out++ = '-';
    }
    const Decimal d = shortest_decimal(magnitude);
    if (d.exponent >= -5 && d.exponent <= 15) {
        std::string text;
        append_positional(text, d, true);
        return std::copy(text.begin(), text.end(), out);
    }
    *out++ = d.digits[0];
    if (d.count > 1) {
        *out++ = '.';
        const auto fraction = static_cast<std::size_t>(d.count - 1);
        std::memcpy(out, d.digits.data() + 1, fraction);
        out += fraction;
    }
    *out++ = 'e';
    *out++ = d.exponent < 0 ? '-' : '+';
    return std::to_chars(out, end, d.exponent < 0 ? -d.exponent : d.exponent).ptr;
}

template <typename F>
char* write_json(char* out, F value) {
    if (!std::isfinite(value)) {
        constexpr std::string_view null = "null";
        return std::copy(null.begin(), null.end(), out);
    }
    return write_json_finite(out, value);
}

template <typename F>
void append_json(std::string& out, F value) {
    const std::size_t used = out.size();
    out.resize_and_overwrite(used + json_float_max_size, [&](char* data, std::size_t) {
        return static_cast<std::size_t>(write_json(data + used, value) - data);
    });
}

}  // namespace

void append_ron_float(std::string& out, double value) {
    append_ron(out, value);
}
void append_ron_float(std::string& out, float value) {
    append_ron(out, value);
}

std::string ron_float(double value) {
    std::string out;
    append_ron_float(out, value);
    return out;
}

std::string ron_float(float value) {
    std::string out;
    append_ron_float(out, value);
    return out;
}

void append_json_float(std::string& out, double value) {
    append_json(out, value);
}

void append_json_float(std::string& out, float value) {
    append_json(out, value);
}

char* write_json_float(char* out, double value) {
    return write_json(out, value);
}

char* write_json_float(char* out, float value) {
    return write_json(out, value);
}

std::string json_float(double value) {
    std::string out;
    append_json_float(out, value);
    return out;
}

std::string json_float(float value) {
    std::string out;
    append_json_float(out, value);
    return out;
}

void append_mix_key_float(std::string& out, double value) {
    append_mix_key(out, value);
}
void append_mix_key_float(std::string& out, float value) {
    append_mix_key(out, value);
}

std::string mix_key_float(double value) {
    std::string out;
    append_mix_key_float(out, value);
    return out;
}

std::string mix_key_float(float value) {
    std::string out;
    append_mix_key_float(out, value);
    return out;
}

std::string fixed_decimal(double value, int decimals) {
    if (std::isnan(value)) {
        return "NaN";
    }
    if (std::isinf(value)) {
        return value < 0 ? "-inf" : "inf";
    }
    decimals = decimals < 0 ? 0 : decimals;
    // A double has at most 1074 fractional binary digits, hence at most 1074
    // significant fractional decimal digits; more decimals only add zeros.
    constexpr int max_exact = 1074;
    const int precision = decimals > max_exact ? max_exact : decimals;
    const double magnitude = std::fabs(value);

    std::string digits(330 + static_cast<std::size_t>(precision) + 2, '\0');
    std::to_chars_result result{};
    if (is_decimal_tie(magnitude, precision)) {
        // to_chars rounds exact ties to even; ties here go away from zero. The
        // tie is exact with one more decimal, which then ends in 5.
        digits.resize(digits.size() + 1);
        result = std::to_chars(digits.data(), digits.data() + digits.size(), magnitude,
                               std::chars_format::fixed, precision + 1);
        digits.resize(static_cast<std::size_t>(result.ptr - digits.data()));
        digits.pop_back();
        if (precision == 0) {
            digits.pop_back();  // the point
        }
        increment_last_digit(digits);
    } else {
        result = std::to_chars(digits.data(), digits.data() + digits.size(), magnitude,
                               std::chars_format::fixed, precision);
        digits.resize(static_cast<std::size_t>(result.ptr - digits.data()));
    }
    if (decimals > precision) {
        digits.append(static_cast<std::size_t>(decimals - precision), '0');
    }
    if (std::signbit(value)) {
        digits.insert(digits.begin(), '-');
    }
    return digits;
}

}  // namespace velmora::base
