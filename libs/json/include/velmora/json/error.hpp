#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace velmora::json {

// A place in a text: line and column from 1, columns counted in characters.
// Line 0 means "no place" (errors found in an already parsed value).
struct Position {
    std::size_t line = 0;
    std::size_t column = 0;

    friend bool operator==(const Position&, const Position&) = default;
};

// The place of the character at a byte offset (an offset at the end of the
// text gives the place just after its last character).
Position position_at(std::string_view text, std::size_t offset);

// A reading failure: the message and, when it was found in a text, where.
struct Error {
    std::string message;
    Position position;

    // The message, followed by " at line N column M" when it has a place.
    std::string to_string() const;

    friend bool operator==(const Error&, const Error&) = default;
};

// The generic failure texts shared by every record reader, JSON and TOML.
namespace messages {

// "missing field `x`"
std::string missing_field(std::string_view field);
// "duplicate field `x`"
std::string duplicate_field(std::string_view field);
// "invalid type: {found}, expected {expected}"
std::string invalid_type(std::string_view found, std::string_view expected);
// "invalid value: {found}, expected {expected}"
std::string invalid_value(std::string_view found, std::string_view expected);
// "invalid length {n}, expected {expected}"
std::string invalid_length(std::size_t length, std::string_view expected);
// "unknown variant `x`, expected `a` or `b`" / "..., expected one of `a`, `b`, `c`"
// (", there are no variants" when the list is empty)
std::string unknown_variant(std::string_view variant,
                            std::initializer_list<std::string_view> expected);
std::string unknown_variant(std::string_view variant, const std::string_view* expected,
                            std::size_t count);
// "unknown field `x`, expected ..." in the same list forms
// (", there are no fields" when the list is empty)
std::string unknown_field(std::string_view field, std::initializer_list<std::string_view> expected);
std::string unknown_field(std::string_view field, const std::string_view* expected,
                          std::size_t count);
// The list forms on their own: "`a`", "`a` or `b`", "one of `a`, `b`, `c`".
std::string one_of(const std::string_view* names, std::size_t count);

// Expectations of records: "struct X" and "struct X with N elements".
std::string record(std::string_view name);
std::string record_elements(std::string_view name, std::size_t count);
// The expectation of a record array that has more values than fields.
inline constexpr std::string_view fewer_elements = "fewer elements in array";

// How a found value is named in these texts.
std::string found_string(std::string_view s);  // string "x" (escaped)
std::string found_integer(std::int64_t i);     // integer `-5`
std::string found_unsigned(std::uint64_t u);   // integer `5`
std::string found_float(double f);             // floating point `1.5`
std::string found_bool(bool b);                // boolean `true`
inline constexpr std::string_view found_null = "null";
inline constexpr std::string_view found_sequence = "sequence";
inline constexpr std::string_view found_map = "map";

}  // namespace messages

}  // namespace velmora::json
