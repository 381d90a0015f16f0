/*
 * Turns what a Decoder reads into doubles, floats, owned strings and enumeration indexes. The two
 * floating-point readers accept a number of any kind and share one conversion to double; the float
 * reader goes back to the literal's text when there is one. The enumeration reader takes either a
 * bare string or an object with a single key, and depends on the order of its decoder calls.
 * Errors from the decoder are passed on unchanged.
 */
#include "velmora/json/decode.hpp"

#include <charconv>
#include <cmath>

namespace velmora::json {

std::string Number::describe() const {
    switch (kind) {
        case Kind::UInt:
            return messages::found_unsigned(u);
        case Kind::Int:
            return messages::found_integer(i);
        case Kind::Float:
            return messages::found_float(f);
    }
    return std::string();
}

namespace {

// Integers beyond 2^53 may be rounded: 9007199254740993 becomes 9007199254740992.
double to_double(const Number& n) {
    switch (n.kind) {
        case Number::Kind::UInt:
            return static_cast<double>(n.u);
        case Number::Kind::Int:
            return static_cast<double>(n.i);
        case Number::Kind::Float:
            return n.f;
    }
    return 0.0;
}

}  // namespace

Result<double> read_f64(Decoder& d, std::string_view expected) {
    Result<Number> n = d.read_number(expected);
    if (!n) {
        return std::unexpected(std::move(n.error()));
    }
    return to_double(*n);
}

Result<float> read_f32(Decoder& d, std::string_view expected) {
    Result<Number> n = d.read_number(expected);
    if (!n) {
        return std::unexpected(std::move(n.error()));
    }
    const double wide = to_double(*n);
    // Parse the literal again, straight to float: rounding to double first and then to float can
    // miss the nearest float.
    if (!n->text.empty()) {
        float f = 0.0f;
        const char* first = n->text.data();
        const char* last = first + n->text.size();
        const std::from_chars_result r = std::from_chars(first, last, f);
        if (r.ec == std::errc()) {
            return f;
        }
        // Outside the f32 range: huge literals give an infinity, tiny ones a
        // zero, each with the literal's sign.
        const bool negative = n->text.front() == '-';
        // from_chars reports too large and too small with the same code, so the double tells them
        // apart: 1e39 gives an infinity, 1e-60 a zero.
        if (std::fabs(wide) >= 1.0) {
            return negative ? -HUGE_VALF : HUGE_VALF;
        }
        return negative ? -0.0f : 0.0f;
    }
    return static_cast<float>(wide);
}

Result<std::string> read_string(Decoder& d, std::string_view expected) {
    Result<std::string_view> s = d.read_string(expected);
    if (!s) {
        return std::unexpected(std::move(s.error()));
    }
    // The copy frees the result from the storage that the view points into.
    return std::string(*s);
}

// Answers an index into `names`: with the names a and b, both "b" and {"b": null} give 1. Inside,
// names.size() stands for no match and is turned into an error before returning.
Result<std::size_t> read_variant(Decoder& d, std::span<const std::string_view> names,
                                 std::string_view expected) {
    auto index_of = [&](std::string_view name) -> std::size_t {
        for (std::size_t i = 0; i < names.size(); ++i) {
            if (names[i] == name) {
                return i;
            }
        }
        return names.size();
    };
    Result<Token> t = d.peek();
    if (!t) {
        return std::unexpected(std::move(t.error()));
    }
    if (*t == Token::String) {
        Result<std::string_view> s = d.read_string(expected);
        if (!s) {
            return std::unexpected(std::move(s.error()));
        }
        const std::size_t i = index_of(*s);
        if (i == names.size()) {
            return std::unexpected(
                d.error(messages::unknown_variant(*s, names.data(), names.size())));
        }
        return i;
    }
    if (*t != Token::Object) {
        return std::unexpected(d.not_enumeration(expected));
    }
    if (Result<void> r = d.begin_object(expected); !r) {
        return std::unexpected(std::move(r.error()));
    }
    constexpr std::string_view single_key = "map with a single key";
    Result<std::optional<std::string_view>> key = d.next_key();
    if (!key) {
        return std::unexpected(std::move(key.error()));
    }
    if (!*key) {
        return std::unexpected(d.error(messages::invalid_value(messages::found_map, single_key)));
    }
    const std::size_t i = index_of(**key);
    if (i == names.size()) {
        return std::unexpected(
            d.error(messages::unknown_variant(**key, names.data(), names.size())));
    }
    if (Result<void> r = d.read_unit("unit variant"); !r) {
        return std::unexpected(std::move(r.error()));
    }
    // There must be no second key: {"a": null, "b": null} is refused here, although its first
    // member was already accepted.
    Result<std::optional<std::string_view>> more = d.next_key();
    if (!more) {
        return std::unexpected(std::move(more.error()));
    }
    if (*more) {
        return std::unexpected(d.error(messages::invalid_value(messages::found_map, single_key)));
    }
    return i;
}

}  // namespace velmora::json
