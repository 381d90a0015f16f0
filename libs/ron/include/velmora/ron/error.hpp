#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velmora::ron {

// A place in a RON text: line and column, both from 1. Columns count
// characters (not bytes); a line ends at each line feed, so CR LF is one line
// end and the carriage return is the last character of its line.
struct Position {
    std::size_t line = 1;
    std::size_t column = 1;

    bool operator==(const Position&) const = default;
    std::string to_string() const;  // "3:14"
};

// The stretch of text an error was detected at; `start == end` for a point.
struct Span {
    Position start;
    Position end;

    bool operator==(const Span&) const = default;
    std::string to_string() const;  // "3:14", or "3:14-3:20" for a stretch
};

enum class ErrorCode : std::uint8_t {
    Eof,                          // "Unexpected end of RON"
    Utf8Error,                    // "Invalid UTF-8"
    UnexpectedChar,               // "Unexpected char {found}"
    UnclosedBlockComment,         // "Unclosed block comment"
    ExpectedAttribute,            // "Expected an `#![enable(...)]` attribute"
    ExpectedAttributeEnd,         // "Expected closing `)]` after the enable attribute"
    NoSuchExtension,              // "No RON extension named `{name}`"
    ExpectedArray,                // "Expected opening `[`"
    ExpectedArrayEnd,             // "Expected closing `]`"
    ExpectedMap,                  // "Expected opening `{`"
    ExpectedMapEnd,               // "Expected closing `}`"
    ExpectedMapColon,             // "Expected colon"
    ExpectedComma,                // "Expected comma"
    ExpectedStructLike,           // "Expected opening `(`"
    ExpectedNamedStructLike,      // "Expected opening `(` for struct `{name}`"
    ExpectedStructLikeEnd,        // "Expected closing `)`"
    ExpectedDifferentStructName,  // "Expected struct `{name}` but found `{found}`"
    ExpectedStructName,       // "Expected the explicit struct name `{name}`, but none was found"
    ExpectedIdentifier,       // "Expected identifier"
    ExpectedOption,           // "Expected option"
    ExpectedUnit,             // "Expected unit"
    ExpectedBoolean,          // "Expected boolean"
    ExpectedInteger,          // "Expected integer"
    ExpectedFloat,            // "Expected float"
    ExpectedString,           // "Expected string"
    ExpectedByteString,       // "Expected byte string"
    ExpectedChar,             // "Expected char"
    ExpectedStringEnd,        // "Expected end of string"
    InvalidEscape,            // "Invalid escape sequence"
    IntegerOutOfBounds,       // "Integer is out of bounds"
    UnderscoreAtBeginning,    // "Unexpected leading underscore in a number"
    FloatUnderscore,          // "Unexpected underscore in float"
    DuplicateStructField,     // "Unexpected duplicate field named `{name}` in `{found}`"
    MissingStructField,       // "Unexpected missing field named `{name}` in `{found}`"
    NoSuchStructField,        // "Unexpected field named `{name}` in `{found}`, expected ..."
    NoSuchEnumVariant,        // "Unexpected variant named `{found}` in enum `{name}`, expected ..."
    ExpectedDifferentLength,  // "Expected {name} but found {found}"
    InvalidValueForType,      // "Expected {name} but found {found} instead"
    TrailingCharacters,       // "Non-whitespace trailing characters"
    ExceededRecursionLimit,   // "Exceeded recursion limit"
};

// One RON reading or writing failure. `name`, `found` and `expected` carry
// the identifiers and descriptions that the message of `code` names; the
// message itself is fixed per code. Writer errors carry no span.
struct Error {
    ErrorCode code = ErrorCode::Eof;
    std::string name;
    std::string found;
    std::vector<std::string> expected;  // accepted enum variants or field names
    std::optional<Span> span;

    bool operator==(const Error&) const = default;

    // The message without position.
    std::string message() const;
    // "line:col: message" (or "l:c-l:c: message"); the bare message when
    // there is no span.
    std::string to_string() const;
};

template <class T>
using Result = std::expected<T, Error>;
using Status = std::expected<void, Error>;

}  // namespace velmora::ron

// Returns the error of a failed Status or Result from the enclosing function.
#define VELMORA_RON_TRY(...)                                             \
    do {                                                                 \
        if (auto velmora_ron_try_ = (__VA_ARGS__); !velmora_ron_try_)    \
            return std::unexpected(std::move(velmora_ron_try_).error()); \
    } while (false)
