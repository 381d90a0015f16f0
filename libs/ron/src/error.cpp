/*
 * Turns RON errors and their positions into English text. Error::to_string puts the span, if there
 * is one, before Error::message, which picks a sentence by error code and fills it from `name`,
 * `found` and `expected`. What those fields mean changes with the code, so whoever creates an
 * error must fill them the way its sentence here reads them.
 */
#include <fmt/format.h>

#include "velmora/base/escape.hpp"
#include "velmora/ron/error.hpp"

namespace velmora::ron {

namespace {

// "`name`": identifiers in messages stand between backquotes.
std::string ident(std::string_view name) {
    return fmt::format("`{}`", name);
}

// Ends the sentence about an unknown field or variant by listing the names that would do. One name
// gives "expected `a` instead", two give "expected either `a` or `b` instead".
std::string one_of(const std::vector<std::string>& alternatives) {
    switch (alternatives.size()) {
        case 0:
            return "there are no variants";
        case 1:
            return fmt::format("expected {} instead", ident(alternatives[0]));
        case 2:
            return fmt::format("expected either {} or {} instead", ident(alternatives[0]),
                               ident(alternatives[1]));
        default: {
            // Three names give "expected one of `a`, `b`, or `c` instead". The first is placed
            // here, the loop adds those in between, and its bound `i + 1 < size` leaves the last
            // one for the closing "or".
            std::string text = "expected one of " + ident(alternatives[0]);
            for (std::size_t i = 1; i + 1 < alternatives.size(); ++i)
                text += ", " + ident(alternatives[i]);
            return text + ", or " + ident(alternatives.back()) + " instead";
        }
    }
}

}  // namespace

std::string Position::to_string() const {
    return fmt::format("{}:{}", line, column);
}

// A span whose ends coincide prints as one position, such as 3:7; otherwise both ends are given,
// as in 3:7-3:12.
std::string Span::to_string() const {
    if (start == end)
        return start.to_string();
    return start.to_string() + "-" + end.to_string();
}

// Each case reads just the fields its sentence uses, so the others may stay empty.
std::string Error::message() const {
    switch (code) {
        case ErrorCode::Eof:
            return "Unexpected end of RON";
        case ErrorCode::Utf8Error:
            return "Invalid UTF-8";
        // `found` can be longer than one character: parse_any stores the full text of the token it
        // could not use.
        case ErrorCode::UnexpectedChar:
            return "Unexpected char " + base::quoted(found);
        case ErrorCode::UnclosedBlockComment:
            return "Unclosed block comment";
        case ErrorCode::ExpectedAttribute:
            return "Expected an `#![enable(...)]` attribute";
        case ErrorCode::ExpectedAttributeEnd:
            return "Expected closing `)]` after the enable attribute";
        case ErrorCode::NoSuchExtension:
            return "No RON extension named " + ident(name);
        case ErrorCode::ExpectedArray:
            return "Expected opening `[`";
        case ErrorCode::ExpectedArrayEnd:
            return "Expected closing `]`";
        case ErrorCode::ExpectedMap:
            return "Expected opening `{`";
        case ErrorCode::ExpectedMapEnd:
            return "Expected closing `}`";
        case ErrorCode::ExpectedMapColon:
            return "Expected colon";
        case ErrorCode::ExpectedComma:
            return "Expected comma";
        case ErrorCode::ExpectedStructLike:
            return "Expected opening `(`";
        case ErrorCode::ExpectedNamedStructLike:
            return "Expected opening `(` for struct " + ident(name);
        case ErrorCode::ExpectedStructLikeEnd:
            return "Expected closing `)`";
        // `name` is the struct that was asked for, `found` the one met in the text.
        case ErrorCode::ExpectedDifferentStructName:
            return fmt::format("Expected struct {} but found {}", ident(name), ident(found));
        case ErrorCode::ExpectedStructName:
            return fmt::format("Expected the explicit struct name {}, but none was found",
                               ident(name));
        case ErrorCode::ExpectedIdentifier:
            return "Expected identifier";
        case ErrorCode::ExpectedOption:
            return "Expected option";
        case ErrorCode::ExpectedUnit:
            return "Expected unit";
        case ErrorCode::ExpectedBoolean:
            return "Expected boolean";
        case ErrorCode::ExpectedInteger:
            return "Expected integer";
        case ErrorCode::ExpectedFloat:
            return "Expected float";
        case ErrorCode::ExpectedString:
            return "Expected string";
        case ErrorCode::ExpectedByteString:
            return "Expected byte string";
        case ErrorCode::ExpectedChar:
            return "Expected char";
        case ErrorCode::ExpectedStringEnd:
            return "Expected end of string";
        case ErrorCode::InvalidEscape:
            return "Invalid escape sequence";
        case ErrorCode::IntegerOutOfBounds:
            return "Integer is out of bounds";
        case ErrorCode::UnderscoreAtBeginning:
            return "Unexpected leading underscore in a number";
        case ErrorCode::FloatUnderscore:
            return "Unexpected underscore in float";
        // For this code and the next two, `name` is the field and `found` the struct it belongs
        // to.
        case ErrorCode::DuplicateStructField:
            return fmt::format("Unexpected duplicate field named {} in {}", ident(name),
                               ident(found));
        case ErrorCode::MissingStructField:
            return fmt::format("Unexpected missing field named {} in {}", ident(name),
                               ident(found));
        case ErrorCode::NoSuchStructField:
            return fmt::format("Unexpected field named {} in {}, {}", ident(name), ident(found),
                               one_of(expected));
        // The roles are swapped against the field codes above: `found` is the unknown variant and
        // `name` the enum.
        case ErrorCode::NoSuchEnumVariant:
            return fmt::format("Unexpected variant named {} in enum {}, {}", ident(found),
                               ident(name), one_of(expected));
        case ErrorCode::ExpectedDifferentLength:
            return fmt::format("Expected {} but found {}", name, found);
        // Both fields are ready phrases here and go in without backquotes. JsonBuilder sets "a
        // JSON value" and "a char", which gives "Expected a JSON value but found a char instead".
        case ErrorCode::InvalidValueForType:
            return fmt::format("Expected {} but found {} instead", name, found);
        case ErrorCode::TrailingCharacters:
            return "Non-whitespace trailing characters";
        case ErrorCode::ExceededRecursionLimit:
            return "Exceeded recursion limit";
    }
    // The switch has no default label, so a compiler can warn when a new code lacks a sentence.
    // This line answers for a value outside the listed codes.
    return "Unknown RON error";
}

// Errors raised while converting a value tree have no text to point at and print the bare message.
// With a span the result reads like "3:7: Expected comma".
std::string Error::to_string() const {
    if (!span)
        return message();
    return span->to_string() + ": " + message();
}

}  // namespace velmora::ron
