#pragma once

#include <cstddef>
#include <string>

namespace velmora::base {

// Every float that is written as text goes through these functions, so the
// bytes are the same in every writer (and in both programs: cache keys are
// hashed over them). All are built on std::to_chars: no locale, no printf.

// RON style: shortest round-trip digits, never an exponent, ".0" when the
// value is integral; "NaN", "-NaN", "inf", "-inf", "-0.0". The float overload
// prints the shortest digits of the f32 value, not of its widened double.
void append_ron_float(std::string& out, double value);
void append_ron_float(std::string& out, float value);
std::string ron_float(double value);
std::string ron_float(float value);

// Compact-JSON style: shortest round-trip digits, positional for decimal
// exponents -5..15, otherwise "1e+16" / "1.5e-6"; integral values keep ".0";
// non-finite values are written as null. The float overload prints the
// shortest digits of the f32 value (440.1f as 440.1, not 440.1000061035156).
void append_json_float(std::string& out, double value);
void append_json_float(std::string& out, float value);
std::string json_float(double value);
std::string json_float(float value);

// The most bytes a compact-JSON float takes ("-1.2345678901234567e-308" is 24).
inline constexpr std::size_t json_float_max_size = 32;

// The same text written at `out`, which has room for json_float_max_size
// bytes; returns the end of what was written.
char* write_json_float(char* out, double value);
char* write_json_float(char* out, float value);

// Mix-key style: shortest fixed digits without a trailing ".0"; "NaN" (any
// sign), "inf", "-inf", "-0". The float overload prints the shortest digits of
// the f32 value (gain and pan are 32-bit).
void append_mix_key_float(std::string& out, double value);
void append_mix_key_float(std::string& out, float value);
std::string mix_key_float(double value);
std::string mix_key_float(float value);

// Fixed number of decimals, rounded half away from zero ("0.700"). The value
// is rounded as it is exactly in binary, so only exact binary ties (0.125 to
// two decimals) round away from zero; a negative value keeps its sign even
// when it rounds to zero ("-0.000"). NaN and the infinities as "NaN", "inf",
// "-inf". A negative count is taken as 0.
std::string fixed_decimal(double value, int decimals);

}  // namespace velmora::base
