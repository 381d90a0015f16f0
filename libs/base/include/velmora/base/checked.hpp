#pragma once

#include <fmt/format.h>

#include <cmath>
#include <concepts>
#include <expected>
#include <limits>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "velmora/base/error.hpp"

namespace velmora::base {

// Frame, sample and size arithmetic is checked: an overflow is an error that
// names the quantity. `quantity` is a text fixed in the program, such as
// "mel frame count"; the error displays as "mel frame count overflows".
struct OverflowError {
    std::string_view quantity;

    std::string display() const { return fmt::format("{} overflows", quantity); }
    bool operator==(const OverflowError&) const = default;
};

template <>
struct FormatsByDisplay<OverflowError> : std::true_type {};

template <class T>
using Checked = std::expected<T, OverflowError>;

// The integer types the checked operations take (bool and the character
// types excluded).
template <class T>
concept CheckedInteger =
    std::integral<T> && !std::same_as<std::remove_cv_t<T>, bool> &&
    !std::same_as<std::remove_cv_t<T>, char> && !std::same_as<std::remove_cv_t<T>, char8_t> &&
    !std::same_as<std::remove_cv_t<T>, char16_t> && !std::same_as<std::remove_cv_t<T>, char32_t> &&
    !std::same_as<std::remove_cv_t<T>, wchar_t>;

// a + b, a - b and a * b, computed exactly and returned in the type of `a`;
// an exact result that this type cannot hold is an overflow.
template <CheckedInteger T, CheckedInteger U>
Checked<T> checked_add(T a, U b, std::string_view quantity) {
    T result{};
    if (__builtin_add_overflow(a, b, &result)) {
        return std::unexpected(OverflowError{quantity});
    }
    return result;
}

template <CheckedInteger T, CheckedInteger U>
Checked<T> checked_sub(T a, U b, std::string_view quantity) {
    T result{};
    if (__builtin_sub_overflow(a, b, &result)) {
        return std::unexpected(OverflowError{quantity});
    }
    return result;
}

template <CheckedInteger T, CheckedInteger U>
Checked<T> checked_mul(T a, U b, std::string_view quantity) {
    T result{};
    if (__builtin_mul_overflow(a, b, &result)) {
        return std::unexpected(OverflowError{quantity});
    }
    return result;
}

// a + b, a - b and a * b in one integer type, clamped to the type's bounds
// when the exact result does not fit: for running values that may sit at a
// bound (a time at the largest value) and must stay there.
namespace detail {
template <CheckedInteger T>
constexpr bool is_negative(T value) {
    if constexpr (std::is_signed_v<T>) {
        return value < T{0};
    } else {
        return false;
    }
}
}  // namespace detail

template <CheckedInteger T>
constexpr T saturating_add(T a, T b) {
    T result{};
    if (__builtin_add_overflow(a, b, &result)) {
        return detail::is_negative(b) ? std::numeric_limits<T>::min()
                                      : std::numeric_limits<T>::max();
    }
    return result;
}

template <CheckedInteger T>
constexpr T saturating_sub(T a, T b) {
    T result{};
    if (__builtin_sub_overflow(a, b, &result)) {
        return detail::is_negative(b) ? std::numeric_limits<T>::max()
                                      : std::numeric_limits<T>::min();
    }
    return result;
}

template <CheckedInteger T>
constexpr T saturating_mul(T a, T b) {
    T result{};
    if (__builtin_mul_overflow(a, b, &result)) {
        return detail::is_negative(a) != detail::is_negative(b) ? std::numeric_limits<T>::min()
                                                                : std::numeric_limits<T>::max();
    }
    return result;
}

// The same value in another integer type, when it fits.
template <CheckedInteger To, CheckedInteger From>
Checked<To> checked_cast(From value, std::string_view quantity) {
    if (!std::in_range<To>(value)) {
        return std::unexpected(OverflowError{quantity});
    }
    return static_cast<To>(value);
}

// A floating value truncated toward zero into an integer type; NaN, the
// infinities and values whose integral part does not fit are overflows.
template <CheckedInteger To, std::floating_point From>
Checked<To> checked_from_float(From value, std::string_view quantity) {
    const From truncated = std::trunc(value);
    // max + 1 is a power of two, exact in long double; the range is [min, max + 1).
    constexpr auto half_upper = std::numeric_limits<To>::max() / 2 + 1;
    constexpr long double upper = static_cast<long double>(half_upper) * 2.0L;
    constexpr long double lower = static_cast<long double>(std::numeric_limits<To>::min());
    if (!(static_cast<long double>(truncated) >= lower &&
          static_cast<long double>(truncated) < upper)) {
        return std::unexpected(OverflowError{quantity});
    }
    return static_cast<To>(truncated);
}

// Nearest integral value, halfway cases away from zero (2.5 -> 3, -2.5 -> -3).
inline double round_half_away(double value) {
    return std::round(value);
}
inline float round_half_away(float value) {
    return std::round(value);
}

// Nearest integral value, halfway cases to the even neighbour (2.5 -> 2,
// 3.5 -> 4, -0.5 -> -0), independent of the floating-point rounding mode.
template <std::floating_point F>
F round_ties_even(F value) {
    const F away = std::round(value);
    if (std::fabs(value - std::trunc(value)) != F(0.5)) {
        return away;
    }
    return F(2) * std::round(value / F(2));
}

}  // namespace velmora::base
