/*
 * Builds the texts of JSON errors and finds the line and column they refer to. Small functions
 * describe what was found and what was expected, and the invalid_* and unknown_* functions join
 * such pieces into a sentence. The place is kept apart from the message and added only when the
 * error is printed.
 */
#include "velmora/json/error.hpp"

#include <fmt/format.h>

#include <cmath>

#include "velmora/base/escape.hpp"
#include "velmora/base/float_text.hpp"

namespace velmora::json {

Position position_at(std::string_view text, std::size_t offset) {
    if (offset > text.size()) {
        offset = text.size();
    }
    Position p{1, 1};
    for (std::size_t i = 0; i < offset; ++i) {
        const auto b = static_cast<unsigned char>(text[i]);
        if (b == '\n') {
            ++p.line;
            p.column = 1;
        } else if ((b & 0xC0) != 0x80) {
            ++p.column;  // continuation bytes belong to the character before
        }
    }
    return p;
}

std::string Error::to_string() const {
    if (position.line == 0) {
        return message;
    }
    return fmt::format("{} at line {} column {}", message, position.line, position.column);
}

namespace messages {

std::string missing_field(std::string_view field) {
    return fmt::format("missing field `{}`", field);
}

std::string duplicate_field(std::string_view field) {
    return fmt::format("duplicate field `{}`", field);
}

std::string invalid_type(std::string_view found, std::string_view expected) {
    return fmt::format("invalid type: {}, expected {}", found, expected);
}

std::string invalid_value(std::string_view found, std::string_view expected) {
    return fmt::format("invalid value: {}, expected {}", found, expected);
}

std::string invalid_length(std::size_t length, std::string_view expected) {
    return fmt::format("invalid length {}, expected {}", length, expected);
}

// Two names read "`a` or `b`", three read "one of `a`, `b`, `c`". The callers below deal with a
// count of zero first, since the list would otherwise end after "one of ".
std::string one_of(const std::string_view* names, std::size_t count) {
    std::string out;
    if (count == 1) {
        return fmt::format("`{}`", names[0]);
    }
    if (count == 2) {
        return fmt::format("`{}` or `{}`", names[0], names[1]);
    }
    out = "one of ";
    for (std::size_t i = 0; i < count; ++i) {
        if (i > 0) {
            out += ", ";
        }
        out += fmt::format("`{}`", names[i]);
    }
    return out;
}

std::string unknown_variant(std::string_view variant, const std::string_view* expected,
                            std::size_t count) {
    if (count == 0) {
        return fmt::format("unknown variant `{}`, there are no variants", variant);
    }
    return fmt::format("unknown variant `{}`, expected {}", variant, one_of(expected, count));
}

std::string unknown_variant(std::string_view variant,
                            std::initializer_list<std::string_view> expected) {
    // The list's array lives until this call is done, and the answer is an owned string, so no
    // view outlives it.
    return unknown_variant(variant, expected.begin(), expected.size());
}

std::string unknown_field(std::string_view field, const std::string_view* expected,
                          std::size_t count) {
    if (count == 0) {
        return fmt::format("unknown field `{}`, there are no fields", field);
    }
    return fmt::format("unknown field `{}`, expected {}", field, one_of(expected, count));
}

std::string unknown_field(std::string_view field,
                          std::initializer_list<std::string_view> expected) {
    return unknown_field(field, expected.begin(), expected.size());
}

std::string record(std::string_view name) {
    return fmt::format("struct {}", name);
}

std::string record_elements(std::string_view name, std::size_t count) {
    return fmt::format("struct {} with {} elements", name, count);
}

std::string found_string(std::string_view s) {
    return "string " + base::quoted(s);
}

std::string found_integer(std::int64_t i) {
    return fmt::format("integer `{}`", i);
}

// Worded like the signed case, so the message does not show which integer type held the number.
std::string found_unsigned(std::uint64_t u) {
    return fmt::format("integer `{}`", u);
}

std::string found_float(double f) {
    std::string digits;
    // JSON has no spelling for NaN or the infinities, so they are named here and only finite
    // values reach the JSON formatter.
    if (std::isnan(f)) {
        digits = "NaN";
    } else if (std::isinf(f)) {
        digits = f < 0 ? "-inf" : "inf";
    } else {
        base::append_json_float(digits, f);
    }
    return fmt::format("floating point `{}`", digits);
}

std::string found_bool(bool b) {
    return fmt::format("boolean `{}`", b);
}

}  // namespace messages

}  // namespace velmora::json
