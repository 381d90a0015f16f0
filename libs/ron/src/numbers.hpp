#pragma once

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>
#include <system_error>

#include "velmora/ron/error.hpp"

namespace velmora::ron::detail {

struct IntegerParts {
    bool negative = false;
    std::uint64_t magnitude = 0;
    bool overflow = false;  // more than 64 bits of magnitude
};

// An integer literal: optional sign, then decimal digits or 0x / 0o / 0b and
// digits of that base; `_` separates digits anywhere but first.
inline std::optional<ErrorCode> scan_integer(std::string_view s, IntegerParts& out) {
    out = {};
    if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
        out.negative = s[0] == '-';
        s.remove_prefix(1);
    }
    unsigned base = 10;
    if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'o' || s[1] == 'b')) {
        base = s[1] == 'x' ? 16 : s[1] == 'o' ? 8 : 2;
        s.remove_prefix(2);
    }
    if (s.empty())
        return ErrorCode::ExpectedInteger;
    if (s[0] == '_')
        return ErrorCode::UnderscoreAtBeginning;
    bool any_digit = false;
    for (const char c : s) {
        if (c == '_')
            continue;
        unsigned d = 0;
        if (c >= '0' && c <= '9')
            d = static_cast<unsigned>(c - '0');
        else if (c >= 'a' && c <= 'f')
            d = static_cast<unsigned>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            d = static_cast<unsigned>(c - 'A' + 10);
        else
            return ErrorCode::ExpectedInteger;
        if (d >= base)
            return ErrorCode::ExpectedInteger;
        any_digit = true;
        if (out.magnitude > (std::numeric_limits<std::uint64_t>::max() - d) / base)
            out.overflow = true;
        else
            out.magnitude = out.magnitude * base + d;
    }
    if (!any_digit)
        return ErrorCode::ExpectedInteger;
    return std::nullopt;
}

// Whether a number literal is written as a float (fraction, exponent, inf,
// NaN) rather than an integer.
inline bool is_float_literal(std::string_view s) {
    if (!s.empty() && (s[0] == '+' || s[0] == '-'))
        s.remove_prefix(1);
    if (s == "inf" || s == "NaN")
        return true;
    if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'o' || s[1] == 'b'))
        return false;
    return s.find_first_of(".eE") != std::string_view::npos;
}

// Decimal exponent of the leading digit of a decimal literal (no sign),
// enough to tell overflow from underflow.
inline long long decimal_magnitude(std::string_view s) {
    long long exp10 = 0;
    std::size_t i = 0;
    bool seen_nonzero = false;
    long long int_digits = 0;
    long long leading_frac_zeros = 0;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
        if (s[i] != '0')
            seen_nonzero = true;
        if (seen_nonzero)
            ++int_digits;
    }
    if (i < s.size() && s[i] == '.') {
        ++i;
        for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
            if (!seen_nonzero) {
                if (s[i] != '0')
                    seen_nonzero = true;
                else
                    ++leading_frac_zeros;
            }
        }
    }
    exp10 = int_digits > 0 ? int_digits : -leading_frac_zeros;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        bool negative = false;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
            negative = s[i] == '-';
            ++i;
        }
        long long e = 0;
        for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i)
            e = std::min<long long>(e * 10 + (s[i] - '0'), 1'000'000'000);
        exp10 += negative ? -e : e;
    }
    return exp10;
}

// A float literal (integers included), `inf` and `NaN` with optional sign.
// Values beyond the type's range become infinite, values below its smallest
// one zero, as the nearest value of the type's text rules say.
template <class F>
std::optional<ErrorCode> scan_float(std::string_view s, F& out) {
    bool negative = false;
    if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
        negative = s[0] == '-';
        s.remove_prefix(1);
    }
    F value{};
    if (s == "inf") {
        value = std::numeric_limits<F>::infinity();
    } else if (s == "NaN") {
        value = std::numeric_limits<F>::quiet_NaN();
    } else {
        if (s.find('_') != std::string_view::npos)
            return ErrorCode::FloatUnderscore;
        if (s.empty() || !((s[0] >= '0' && s[0] <= '9') || s[0] == '.'))
            return ErrorCode::ExpectedFloat;
        if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'o' || s[1] == 'b'))
            return ErrorCode::ExpectedFloat;
        const char* end = s.data() + s.size();
        const std::from_chars_result r =
            std::from_chars(s.data(), end, value, std::chars_format::general);
        if (r.ptr != end)
            return ErrorCode::ExpectedFloat;
        if (r.ec == std::errc::result_out_of_range) {
            value = decimal_magnitude(s) > 0 ? std::numeric_limits<F>::infinity() : F{0};
        } else if (r.ec != std::errc{}) {
            return ErrorCode::ExpectedFloat;
        }
    }
    out = negative ? std::copysign(value, F{-1}) : value;
    return std::nullopt;
}

}  // namespace velmora::ron::detail
