#pragma once

#include <optional>
#include <string_view>

namespace velmora::foundation {

// What a number field keeps of the text typed into it, as a value of the
// field's own type T (the signed and unsigned 8- to 64-bit integers, float,
// double).
//
// The whole text, white space around it ignored and one leading '+' allowed, must
// be a finite decimal number ("12", "-5", "2.5", "1e308"); anything else
// ("nan", "inf", "1e999", "12 ms", "", "1e") is refused: none. A number is
// then clamped into T without wrapping (an integer field rounds to the
// nearest whole number, halves away from zero; "-5" in an unsigned field is
// 0, "1e308" in a float field its largest value), and into [lo, hi] for the
// bounds given (lo above hi: the two swap, as the toolkit does).
template <class T>
[[nodiscard]] std::optional<T> typed_number(std::string_view text, std::optional<T> lo,
                                            std::optional<T> hi);

}  // namespace velmora::foundation
