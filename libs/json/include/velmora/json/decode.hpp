#pragma once

#include <charconv>
#include <cmath>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "velmora/json/error.hpp"
#include "velmora/json/parse.hpp"
#include "velmora/json/value.hpp"

// Record decoding shared by every JSON and TOML record reader.
//
// A Decoder is a reader positioned at one value. The same record code runs on
// a JSON text (TextDecoder: failures carry " at line N column M"), on an
// already parsed value (ValueDecoder: no positions) and on a TOML document
// (velmora::toml::Reader: failures carry the positioned TOML report).
namespace velmora::json {

template <typename T>
using Result = std::expected<T, Error>;

// The kind of the value at a decoder's place.
enum class Token : std::uint8_t { Null, Bool, Integer, Float, String, Array, Object };

// A number as found: an unsigned or signed integer or a float and, when read
// from a JSON text, its literal.
struct Number {
    enum class Kind : std::uint8_t { UInt, Int, Float };
    Kind kind = Kind::UInt;
    std::uint64_t u = 0;
    std::int64_t i = 0;
    double f = 0.0;
    std::string_view text;  // the literal; empty when not read from a JSON text

    // "integer `5`", "integer `-5`", "floating point `1.5`"
    std::string describe() const;
};

class Decoder {
  public:
    virtual ~Decoder() = default;

    // The kind of the next value. A syntax error or the end of the input fails.
    virtual Result<Token> peek() = 0;

    // Each reads one whole value of its kind; another kind fails with
    // "invalid type: {found}, expected {expected}".
    virtual Result<void> read_null(std::string_view expected) = 0;
    virtual Result<bool> read_bool(std::string_view expected) = 0;
    virtual Result<Number> read_number(std::string_view expected) = 0;
    // The view stays valid until the next call on the decoder.
    virtual Result<std::string_view> read_string(std::string_view expected) = 0;

    // Opens an array, an object, or whichever of the two is there (the
    // answer tells which); another kind fails with "invalid type".
    virtual Result<void> begin_array(std::string_view expected) = 0;
    virtual Result<void> begin_object(std::string_view expected) = 0;
    virtual Result<Token> begin_aggregate(std::string_view expected) = 0;

    // Inside an array: true with the decoder at the next element (which must
    // be read or skipped before the next call), false after the closing
    // bracket. A comma before the bracket fails with "trailing comma".
    virtual Result<bool> next_element() = 0;
    // Inside an object: the next key with the decoder at its value (which
    // must be read or skipped before the next call), or nullopt after the
    // closing brace. The view stays valid until the value has been read.
    virtual Result<std::optional<std::string_view>> next_key() = 0;
    // Closes a record array after `count` values when the record has no
    // further fields. A JSON text refuses a further value with "trailing
    // characters" ("trailing comma" for a comma before the bracket), a parsed
    // value with "invalid length {n}, expected fewer elements in array" (n
    // the array's length); TOML ignores further values.
    virtual Result<void> end_record_array(std::size_t count) = 0;

    // Reads and drops one value of any kind.
    virtual Result<void> skip() = 0;
    // One value of any kind as a generic value: sorted objects, the later of
    // repeated keys winning. TOML: non-finite floats become null, dates and
    // times strings of their TOML text.
    virtual Result<Value> read_value() = 0;

    // The content of a one-key enumeration object: JSON null; TOML an empty
    // table or array.
    virtual Result<void> read_unit(std::string_view expected) = 0;
    // Fails for an enumeration given as neither a string nor an object:
    // "invalid type: {found}, expected {expected}" in JSON, "wanted string or
    // table" in TOML.
    virtual Error not_enumeration(std::string_view expected) = 0;

    // A failure at the decoder's place: JSON texts add the position, TOML the
    // positioned report, parsed values nothing.
    virtual Error error(std::string message) const = 0;
};

// ---------------------------------------------------------------------------
// A decoder over a JSON text. Nesting is bounded by depth_limit, counting the
// records' own levels and skipped values alike.
class TextDecoder final : public Decoder {
  public:
    explicit TextDecoder(std::string_view text, const ParseOptions& options = {});
    ~TextDecoder() override;

    // After the value: only JSON white space may follow ("trailing characters").
    Result<void> finish();
    // The offset just after the last value read.
    std::size_t offset() const;

    Result<Token> peek() override;
    Result<void> read_null(std::string_view expected) override;
    Result<bool> read_bool(std::string_view expected) override;
    Result<Number> read_number(std::string_view expected) override;
    Result<std::string_view> read_string(std::string_view expected) override;
    Result<void> begin_array(std::string_view expected) override;
    Result<void> begin_object(std::string_view expected) override;
    Result<Token> begin_aggregate(std::string_view expected) override;
    Result<bool> next_element() override;
    Result<std::optional<std::string_view>> next_key() override;
    Result<void> end_record_array(std::size_t count) override;
    Result<void> skip() override;
    Result<Value> read_value() override;
    Result<void> read_unit(std::string_view expected) override;
    Error not_enumeration(std::string_view expected) override;
    Error error(std::string message) const override;

  private:
    struct State;
    std::unique_ptr<State> state_;
};

// A decoder over a parsed value (either object flavour; an ordered object
// shows repeated keys to the record reader). Failures carry no position.
class ValueDecoder final : public Decoder {
  public:
    explicit ValueDecoder(const Value& value);
    ~ValueDecoder() override;

    Result<Token> peek() override;
    Result<void> read_null(std::string_view expected) override;
    Result<bool> read_bool(std::string_view expected) override;
    Result<Number> read_number(std::string_view expected) override;
    Result<std::string_view> read_string(std::string_view expected) override;
    Result<void> begin_array(std::string_view expected) override;
    Result<void> begin_object(std::string_view expected) override;
    Result<Token> begin_aggregate(std::string_view expected) override;
    Result<bool> next_element() override;
    Result<std::optional<std::string_view>> next_key() override;
    Result<void> end_record_array(std::size_t count) override;
    Result<void> skip() override;
    Result<Value> read_value() override;
    Result<void> read_unit(std::string_view expected) override;
    Error not_enumeration(std::string_view expected) override;
    Error error(std::string message) const override;

  private:
    struct Frame;
    const Value* current_ = nullptr;
    std::vector<Frame> frames_;
};

// ---------------------------------------------------------------------------
// Typed values.

template <typename T>
constexpr std::string_view integer_name() {
    if constexpr (std::same_as<T, std::uint8_t>) {
        return "u8";
    } else if constexpr (std::same_as<T, std::uint16_t>) {
        return "u16";
    } else if constexpr (std::same_as<T, std::uint32_t>) {
        return "u32";
    } else if constexpr (std::same_as<T, std::uint64_t>) {
        return "u64";
    } else if constexpr (std::same_as<T, std::int8_t>) {
        return "i8";
    } else if constexpr (std::same_as<T, std::int16_t>) {
        return "i16";
    } else if constexpr (std::same_as<T, std::int32_t>) {
        return "i32";
    } else {
        static_assert(std::same_as<T, std::int64_t>, "integer type without a name");
        return "i64";
    }
}

// An integer literal within T's range. Another integer fails with "invalid
// value: integer `n`, expected {expected}", a float with "invalid type".
template <std::integral T>
Result<T> read_integer(Decoder& d, std::string_view expected = integer_name<T>()) {
    Result<Number> n = d.read_number(expected);
    if (!n) {
        return std::unexpected(std::move(n.error()));
    }
    if (n->kind == Number::Kind::Float) {
        return std::unexpected(d.error(messages::invalid_type(n->describe(), expected)));
    }
    if (n->kind == Number::Kind::UInt) {
        if (n->u <= static_cast<std::uint64_t>(std::numeric_limits<T>::max())) {
            return static_cast<T>(n->u);
        }
    } else if constexpr (std::signed_integral<T>) {
        if (n->i >= static_cast<std::int64_t>(std::numeric_limits<T>::min()) &&
            n->i <= static_cast<std::int64_t>(std::numeric_limits<T>::max())) {
            return static_cast<T>(n->i);
        }
    }
    return std::unexpected(d.error(messages::invalid_value(n->describe(), expected)));
}

// Any number; integers are converted to the nearest double.
Result<double> read_f64(Decoder& d, std::string_view expected = "f64");
// Any number, rounded to the nearest f32: from a JSON text, the f32 nearest
// to the literal; otherwise the f32 nearest to the value. Beyond the f32
// range it gives an infinity, below it a zero, each with the number's sign.
Result<float> read_f32(Decoder& d, std::string_view expected = "f32");
// A string, copied.
Result<std::string> read_string(Decoder& d, std::string_view expected = "a string");
// A boolean.
inline Result<bool> read_bool(Decoder& d, std::string_view expected = "a boolean") {
    return d.read_bool(expected);
}

// An optional value: null gives nullopt, anything else is read by `read`.
template <typename F>
auto read_optional(Decoder& d, F&& read)
    -> Result<std::optional<typename std::invoke_result_t<F, Decoder&>::value_type>> {
    using T = typename std::invoke_result_t<F, Decoder&>::value_type;
    Result<Token> t = d.peek();
    if (!t) {
        return std::unexpected(std::move(t.error()));
    }
    if (*t == Token::Null) {
        if (Result<void> r = d.read_null("null"); !r) {
            return std::unexpected(std::move(r.error()));
        }
        return std::optional<T>();
    }
    auto v = read(d);
    if (!v) {
        return std::unexpected(std::move(v.error()));
    }
    return std::optional<T>(std::move(*v));
}

// A sequence: `each(Decoder&)` reads every element in turn.
template <typename F>
Result<void> read_sequence(Decoder& d, F&& each, std::string_view expected = "a sequence") {
    if (Result<void> r = d.begin_array(expected); !r) {
        return r;
    }
    for (;;) {
        Result<bool> more = d.next_element();
        if (!more) {
            return std::unexpected(std::move(more.error()));
        }
        if (!*more) {
            return {};
        }
        if (Result<void> r = each(d); !r) {
            return r;
        }
    }
}

// A map with string keys: `each(std::string_view key, Decoder&)` reads every
// value in turn. What a repeated key means is the caller's choice.
template <typename F>
Result<void> read_map(Decoder& d, F&& each, std::string_view expected = "a map") {
    if (Result<void> r = d.begin_object(expected); !r) {
        return r;
    }
    for (;;) {
        Result<std::optional<std::string_view>> key = d.next_key();
        if (!key) {
            return std::unexpected(std::move(key.error()));
        }
        if (!*key) {
            return {};
        }
        if (Result<void> r = each(**key, d); !r) {
            return r;
        }
    }
}

// An enumeration value: a string holding one of `names` exactly, or an
// object with one such key whose value is empty (JSON null, an empty TOML
// table or array). Answers the index into `names`. An unknown name fails with
// "unknown variant `x`, expected ...".
Result<std::size_t> read_variant(Decoder& d, std::span<const std::string_view> names,
                                 std::string_view expected);

// ---------------------------------------------------------------------------
// Records: an object of their fields, or an array of their values in field
// order.

enum class Presence : std::uint8_t {
    // Missing from an object or from an array: the read fails.
    Required,
    // A missing key is absent; a missing array value still fails (an
    // optional value without a default).
    Optional,
    // A missing key or a missing trailing array value takes the default.
    Defaulted,
};

struct Field {
    std::string_view key;
    Presence presence = Presence::Required;
};

enum class UnknownKeys : std::uint8_t {
    Skip,    // skipped with their whole value
    Refuse,  // "unknown field `x`, expected ..."
};

struct RecordShape {
    // The record's name in expectations: "struct {name}" and
    // "struct {name} with {n} elements".
    std::string_view name;
    std::span<const Field> fields;
    UnknownKeys unknown = UnknownKeys::Skip;
    bool array_form = true;  // whether an array of the values is accepted
};

// Reads a record. The caller fills its record with the defaults first;
// `read_field(index, Decoder&)` reads the value of fields[index]. In object
// form keys are matched exactly; a field given twice fails with "duplicate
// field `x`" when it is seen again; unknown keys are passed to
// `unknown(key, Decoder&)`, which must read or skip the value. After the
// closing brace the first missing required field in field order fails with
// "missing field `x`". In array form a missing value that has no default fails
// with "invalid length {position}, expected struct X with N elements", and a
// further value after the last field fails as end_record_array says.
template <typename ReadField, typename Unknown>
Result<void> read_record(Decoder& d, const RecordShape& shape, ReadField&& read_field,
                         Unknown&& unknown) {
    const std::size_t n = shape.fields.size();
    const std::string expected = messages::record(shape.name);
    Token opened = Token::Object;
    if (shape.array_form) {
        Result<Token> t = d.begin_aggregate(expected);
        if (!t) {
            return std::unexpected(std::move(t.error()));
        }
        opened = *t;
    } else if (Result<void> r = d.begin_object(expected); !r) {
        return r;
    }
    if (opened == Token::Array) {
        for (std::size_t i = 0; i < n; ++i) {
            Result<bool> more = d.next_element();
            if (!more) {
                return std::unexpected(std::move(more.error()));
            }
            if (!*more) {
                for (std::size_t j = i; j < n; ++j) {
                    if (shape.fields[j].presence != Presence::Defaulted) {
                        return std::unexpected(d.error(
                            messages::invalid_length(j, messages::record_elements(shape.name, n))));
                    }
                }
                return {};
            }
            if (Result<void> r = read_field(i, d); !r) {
                return r;
            }
        }
        return d.end_record_array(n);
    }
    std::vector<bool> seen(n, false);
    for (;;) {
        Result<std::optional<std::string_view>> key = d.next_key();
        if (!key) {
            return std::unexpected(std::move(key.error()));
        }
        if (!*key) {
            break;
        }
        std::size_t index = n;
        for (std::size_t i = 0; i < n; ++i) {
            if (shape.fields[i].key == **key) {
                index = i;
                break;
            }
        }
        if (index == n) {
            if (shape.unknown == UnknownKeys::Refuse) {
                std::vector<std::string_view> names;
                for (const Field& f : shape.fields) {
                    names.push_back(f.key);
                }
                return std::unexpected(
                    d.error(messages::unknown_field(**key, names.data(), names.size())));
            }
            if (Result<void> r = unknown(**key, d); !r) {
                return r;
            }
            continue;
        }
        if (seen[index]) {
            return std::unexpected(d.error(messages::duplicate_field(shape.fields[index].key)));
        }
        seen[index] = true;
        if (Result<void> r = read_field(index, d); !r) {
            return r;
        }
    }
    for (std::size_t i = 0; i < n; ++i) {
        if (!seen[i] && shape.fields[i].presence == Presence::Required) {
            return std::unexpected(d.error(messages::missing_field(shape.fields[i].key)));
        }
    }
    return {};
}

template <typename ReadField>
Result<void> read_record(Decoder& d, const RecordShape& shape, ReadField&& read_field) {
    return read_record(d, shape, std::forward<ReadField>(read_field),
                       [](std::string_view, Decoder& dec) { return dec.skip(); });
}

// ---------------------------------------------------------------------------
// Whole-text helpers.

// Runs `read` on a decoder over the text, then requires the end of the text.
template <typename F>
auto decode_text(std::string_view text, F&& read, const ParseOptions& options = {})
    -> std::invoke_result_t<F, Decoder&> {
    TextDecoder d(text, options);
    auto r = read(static_cast<Decoder&>(d));
    if (!r) {
        return r;
    }
    if (Result<void> end = d.finish(); !end) {
        return std::unexpected(std::move(end.error()));
    }
    return r;
}

// Runs `read` on a decoder over a parsed value.
template <typename F>
auto decode_value(const Value& value, F&& read) -> std::invoke_result_t<F, Decoder&> {
    ValueDecoder d(value);
    return read(static_cast<Decoder&>(d));
}

}  // namespace velmora::json
