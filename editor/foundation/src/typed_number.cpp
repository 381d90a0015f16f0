/*
 * Parses text into a numeric type and clamps it to optional bounds. An integer type is first read
 * exactly; whatever that cannot take goes through a finite double, which is rounded and saturated
 * into the type. Text that is not wholly a number gives none, while a number out of range gives
 * the nearest allowed value.
 */
#include "velmora/foundation/typed_number.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <concepts>
#include <cstdint>
#include <limits>
#include <system_error>
#include <utility>

#include "velmora/base/unicode.hpp"

namespace velmora::foundation {

namespace {

// The whole text as a finite double, or none.
std::optional<double> finite_double(std::string_view text) {
    double value = 0.0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars stops at the first character it cannot use, so the end check refuses "12px". It
    // also reads "inf" and "nan", which the finite check refuses.
    if (ec != std::errc{} || end != text.data() + text.size() || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

// A finite double in T's range, without wrapping: integers round to the
// nearest, halves away from zero.
template <class T>
T into_type(double value) {
    if constexpr (std::floating_point<T>) {
        constexpr auto kMax = static_cast<double>(std::numeric_limits<T>::max());
        // Converting a double beyond float's range is undefined, so 1e300 is first brought down to
        // the largest float.
        return static_cast<T>(std::clamp(value, -kMax, kMax));
    } else {
        const double rounded = std::round(value);
        constexpr auto kLowest = static_cast<double>(std::numeric_limits<T>::lowest());
        // The largest value plus one, a power of two and exact as a double;
        // every double below it converts.
        constexpr double kBeyond =
            static_cast<double>((std::numeric_limits<T>::max() >> 1) + 1) * 2.0;
        if (rounded <= kLowest) {
            return std::numeric_limits<T>::lowest();
        }
        // For int8_t kBeyond is (63 + 1) * 2 = 128, so 127.6 rounds to 128 and returns 127.
        // Comparing with max() as a double would be inexact for 64-bit types.
        if (rounded >= kBeyond) {
            return std::numeric_limits<T>::max();
        }
        return static_cast<T>(rounded);
    }
}

}  // namespace

template <class T>
std::optional<T> typed_number(std::string_view text, std::optional<T> lo, std::optional<T> hi) {
    text = base::trim(text);
    // from_chars accepts no leading plus, so one is dropped. "+-5" and "++5" keep theirs and are
    // refused later, as is a lone "+".
    if (text.size() > 1 && text.front() == '+' && text[1] != '-' && text[1] != '+') {
        text.remove_prefix(1);
    }
    if (text.empty()) {
        return std::nullopt;
    }
    std::optional<T> value;
    if constexpr (std::integral<T>) {
        // Exactly, where the text is a whole number within the type.
        T whole{};
        // A double cannot hold every integer above 2^53, so whole numbers skip it. "2.7" and "1e3"
        // stop short of the end here and fall through.
        const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), whole);
        if (ec == std::errc{} && end == text.data() + text.size()) {
            value = whole;
        }
    }
    if (!value) {
        const std::optional<double> number = finite_double(text);
        if (!number) {
            return std::nullopt;
        }
        // For uint8_t, "2.5" becomes 3, "300" becomes 255 and "-5" becomes 0.
        value = into_type<T>(*number);
    }
    // Bounds given in reverse are swapped, so the two checks below agree on one range.
    if (lo && hi && *hi < *lo) {
        std::swap(lo, hi);
    }
    if (lo && *value < *lo) {
        return lo;
    }
    if (hi && *value > *hi) {
        return hi;
    }
    return value;
}

// The template is defined in this source file, so a type used elsewhere needs its instantiation
// here.
template std::optional<std::int8_t> typed_number(std::string_view, std::optional<std::int8_t>,
                                                 std::optional<std::int8_t>);
template std::optional<std::uint8_t> typed_number(std::string_view, std::optional<std::uint8_t>,
                                                  std::optional<std::uint8_t>);
template std::optional<std::int16_t> typed_number(std::string_view, std::optional<std::int16_t>,
                                                  std::optional<std::int16_t>);
template std::optional<std::uint16_t> typed_number(std::string_view, std::optional<std::uint16_t>,
                                                   std::optional<std::uint16_t>);
template std::optional<std::int32_t> typed_number(std::string_view, std::optional<std::int32_t>,
                                                  std::optional<std::int32_t>);
template std::optional<std::uint32_t> typed_number(std::string_view, std::optional<std::uint32_t>,
                                                   std::optional<std::uint32_t>);
template std::optional<std::int64_t> typed_number(std::string_view, std::optional<std::int64_t>,
                                                  std::optional<std::int64_t>);
template std::optional<std::uint64_t> typed_number(std::string_view, std::optional<std::uint64_t>,
                                                   std::optional<std::uint64_t>);
template std::optional<float> typed_number(std::string_view, std::optional<float>,
                                           std::optional<float>);
template std::optional<double> typed_number(std::string_view, std::optional<double>,
                                            std::optional<double>);

}  // namespace velmora::foundation
