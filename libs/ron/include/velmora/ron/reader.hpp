#pragma once

#include <bitset>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "velmora/ron/error.hpp"
#include "velmora/ron/lexer.hpp"

namespace velmora::ron {

struct Value;

// The RON extensions a text may switch on with `#![enable(...)]`.
struct Extensions {
    bool unwrap_newtypes = false;
    bool implicit_some = false;
    bool unwrap_variant_newtypes = false;
    bool explicit_struct_names = false;

    bool operator==(const Extensions&) const = default;
};

struct ReaderOptions {
    // Levels of nesting allowed. Every struct, tuple, newtype, list, map and
    // present option entered uses one level, and so does every field value,
    // element, map key and map value while it is being read (skipped values
    // included). Scalars and `()` use none of their own.
    std::size_t recursion_limit = 128;
    // Switched on before the text's own attributes are read.
    Extensions extensions;
};

// One declared field of a record: its key, and whether reading fails when
// the key is absent. Fields are checked for absence in table order.
struct Field {
    std::string_view name;
    bool required = false;
};

// What `read_struct` does with a key its table does not declare: skip the
// key with its value, or fail naming the key, the record and the declared
// keys.
enum class UnknownFields : std::uint8_t { Skip, Deny };

// A stretch of the text, in byte offsets.
struct Range {
    std::size_t begin = 0;
    std::size_t end = 0;
};

namespace detail {
struct ReaderAccess;
}

// A recursive-descent RON reader over one text. Every read either consumes
// one value or fails with a positioned error; after a failure the reader
// must not be used further.
//
// Records are read with `read_struct` and a table of fields: the callback
// gets the index of each declared key met and reads its value; undeclared
// keys are skipped with their values (or fail under UnknownFields::Deny), a
// repeated key fails at once naming the
// key and the record, and when the record closes its required keys are
// checked in table order.
class Reader {
  public:
    explicit Reader(std::string_view text, ReaderOptions options = {});

    // Checks that the text is UTF-8 and reads the leading extension
    // attributes. `read_document` calls it.
    Status begin();
    // Only white space and comments may follow the value.
    Status finish();

    const Extensions& extensions() const { return extensions_; }
    std::string_view text() const { return lexer_.text(); }

    // ---- records and containers ----------------------------------------

    // `Name(key: value, ...)`, the name optional (required under
    // explicit_struct_names). `on_field(std::size_t index) -> Status` reads
    // the value of `fields[index]`.
    template <class OnField>
    Status read_struct(std::string_view name, std::span<const Field> fields, OnField&& on_field,
                       UnknownFields unknown = UnknownFields::Skip);

    // `Name(value)` or `(value)`; the bare value under unwrap_newtypes.
    // `read_inner() -> Status`.
    template <class F>
    Status read_newtype(std::string_view name, F&& read_inner);

    // `None`, or `Some(value)` (a comma allowed before the `)`), or under
    // implicit_some a bare value. Answers whether a value was present.
    template <class F>
    Result<bool> read_option(F&& read_inner);

    // `[a, b, ...]`. `read_element() -> Status` is called for each element.
    template <class F>
    Status read_list(F&& read_element);

    // `(a, b, ...)`. `read_element(std::size_t index) -> Status`; answers the
    // number of elements.
    template <class F>
    Result<std::size_t> read_tuple(F&& read_element);

    // A tuple of exactly `count` elements; otherwise "Expected a tuple of
    // {count} elements but found {n} elements".
    template <class F>
    Status read_tuple_of(std::size_t count, F&& read_element);

    // `{"key": value, ...}` with string keys, read entry by entry in text
    // order. `read_entry(std::string_view key, Range key_range) -> Status`
    // reads the value; the key view is valid during the call.
    template <class F>
    Status read_string_map(F&& read_entry);

    // `{key: value, ...}` whose keys are bare identifiers, read entry by entry
    // in text order. `read_entry(std::string_view key, Range key_range) ->
    // Status` reads the value; the key view is valid during the call. What a
    // repeated or unknown key means is the caller's choice.
    template <class F>
    Status read_identifier_map(F&& read_entry);

    // A unit enum variant written as a bare identifier; answers its index in
    // `variants`, or fails naming the identifier and listing the variants.
    Result<std::size_t> read_enum(std::string_view enum_name,
                                  std::span<const std::string_view> variants);

    // ---- scalars --------------------------------------------------------

    Status read(bool& out);
    template <std::integral T>
    requires(!std::same_as<T, bool>) Status read(T& out);
    // Integer literals, `inf` and `NaN` (with an optional sign) are floats too.
    Status read(double& out);
    Status read(float& out);
    Status read(std::string& out);
    Status read_char(char32_t& out);
    Status read_unit();
    // A string without copying where it holds no escapes: the view points
    // into the text, or into a buffer valid until the next read.
    Result<std::string_view> read_str() {
        const Token& t = peek();
        if (t.kind == TokenKind::String && (!t.escaped || t.raw)) {
            const std::string_view view = t.text;
            lexer_.skip();
            return view;
        }
        return read_decoded_str();
    }
    // A bare identifier (enum variants and the like).
    Result<std::string_view> read_identifier();

    template <class T>
    Status read(std::optional<T>& out);
    template <class T>
    Status read(std::vector<T>& out);

    // Any well-formed RON value, consumed under the same nesting budget.
    Status skip_value();
    Status read_value(Value& out);

    // ---- looking ahead and errors --------------------------------------

    const Token& peek() { return lexer_.peek(); }
    Position position(std::size_t offset) const { return lexer_.position(offset); }

    // An error over `range` ("l:c" when the range is empty, else "l:c-l:c").
    Error error_at(ErrorCode code, Range range, std::string name = {},
                   std::string found = {}) const;
    // An error at the next token.
    Error error_here(ErrorCode code, std::string name = {}, std::string found = {});

    // The record-level failures, for readers that walk their own entries.
    Error duplicate_field(std::string_view field, std::string_view record, Range key) const;
    Error missing_field(std::string_view field, std::string_view record, Range where) const;
    Error unknown_field(std::string_view field, std::string_view record,
                        std::span<const Field> fields, Range key) const;

    // Enter and leave one nesting level (for readers that walk their own
    // containers); `enter` fails beyond the limit.
    Status enter() {
        if (depth_ >= options_.recursion_limit) [[unlikely]]
            return failure_here(ErrorCode::ExceededRecursionLimit);
        ++depth_;
        return {};
    }
    void leave() { --depth_; }

  private:
    friend struct detail::ReaderAccess;

    struct Key {
        std::string_view name;
        Range range;
        bool closed = false;  // the record's `)` was met instead of a key
    };

    class SeenFields {
      public:
        explicit SeenFields(std::size_t count);
        bool test(std::size_t i) const { return i < 128 ? small_[i] : large_[i - 128]; }
        void set(std::size_t i) {
            if (i < 128)
                small_[i] = true;
            else
                large_[i - 128] = true;
        }

      private:
        std::bitset<128> small_;
        std::vector<bool> large_;
    };

    Result<std::string_view> read_decoded_str();  // read_str beyond a plain string
    // The failures of the inline paths, kept out of line.
    [[gnu::cold]] Status failure_here(ErrorCode code);
    [[gnu::cold]] Result<bool> unexpected_token(ErrorCode code, const Token& token) const;
    Status open_struct(std::string_view name);
    Result<Key> struct_key();
    // After an entry or element: `,` (answers false), the closer (answers
    // true, consumed), anything else "Expected comma".
    Result<bool> entry_end(TokenKind closer) {
        const Token& t = peek();
        if (t.kind == TokenKind::Comma) {
            lexer_.skip();
            return false;
        }
        if (t.kind == closer) {
            consume_closer(t);
            return true;
        }
        return unexpected_token(ErrorCode::ExpectedComma, t);
    }
    // Before an element: the closer (answers true, consumed), a wrong
    // closing bracket, the end of the text.
    Result<bool> element_start(TokenKind closer, ErrorCode wrong_closer) {
        const Token& t = peek();
        if (t.kind == closer) {
            consume_closer(t);
            return true;
        }
        switch (t.kind) {
            case TokenKind::RParen:
            case TokenKind::RBracket:
            case TokenKind::RBrace:
                return unexpected_token(wrong_closer, t);
            case TokenKind::End:
                return unexpected_token(ErrorCode::Eof, t);
            default:
                return false;
        }
    }
    Status expect(TokenKind kind, ErrorCode code) {
        if (peek().kind != kind) [[unlikely]]
            return failure_here(code);
        lexer_.skip();
        return {};
    }
    void consume_closer(const Token& t) {
        last_close_begin_ = t.begin;
        last_close_end_ = t.end;
        lexer_.skip();
    }
    Status close_paren_after_value();  // an optional `,`, then `)`
    Status check_required(std::span<const Field> fields, const SeenFields& seen,
                          std::string_view record, Range closer) const;
    Error lexer_error() const;
    Error token_error(ErrorCode code, const Token& token, std::string name = {},
                      std::string found = {}) const;

    struct IntegerLiteral {
        bool negative = false;
        std::uint64_t magnitude = 0;
        Range range;
    };
    Result<IntegerLiteral> read_integer_literal();
    Status out_of_bounds(Range range) const;

    static std::size_t find_field(std::span<const Field> fields, std::string_view key);

    Lexer lexer_;
    ReaderOptions options_;
    Extensions extensions_;
    std::size_t depth_ = 0;
    std::size_t last_close_begin_ = 0;
    std::size_t last_close_end_ = 0;
    std::string scratch_;
};

// Reads a whole text: attributes, one value by `read(Reader&) -> Status`,
// then only white space and comments.
template <class F>
Status read_document(std::string_view text, F&& read, ReaderOptions options = {}) {
    Reader reader(text, options);
    VELMORA_RON_TRY(reader.begin());
    VELMORA_RON_TRY(read(reader));
    return reader.finish();
}

// ---- template definitions -------------------------------------------------

template <class OnField>
Status Reader::read_struct(std::string_view name, std::span<const Field> fields, OnField&& on_field,
                           UnknownFields unknown) {
    VELMORA_RON_TRY(open_struct(name));
    SeenFields seen(fields.size());
    for (;;) {
        Result<Key> key = struct_key();
        if (!key)
            return std::unexpected(std::move(key).error());
        if (key->closed)
            break;
        const std::size_t index = find_field(fields, key->name);
        if (index < fields.size() && seen.test(index))
            return std::unexpected(duplicate_field(key->name, name, key->range));
        if (index == fields.size() && unknown == UnknownFields::Deny)
            return std::unexpected(unknown_field(key->name, name, fields, key->range));
        VELMORA_RON_TRY(enter());
        if (index < fields.size()) {
            seen.set(index);
            VELMORA_RON_TRY(on_field(index));
        } else {
            VELMORA_RON_TRY(skip_value());
        }
        leave();
        Result<bool> closed = entry_end(TokenKind::RParen);
        if (!closed)
            return std::unexpected(std::move(closed).error());
        if (*closed)
            break;
    }
    leave();
    return check_required(fields, seen, name, Range{last_close_begin_, last_close_end_});
}

template <class F>
Status Reader::read_newtype(std::string_view name, F&& read_inner) {
    if (extensions_.unwrap_newtypes) {
        VELMORA_RON_TRY(enter());
        VELMORA_RON_TRY(read_inner());
        leave();
        return {};
    }
    VELMORA_RON_TRY(open_struct(name));
    VELMORA_RON_TRY(read_inner());
    VELMORA_RON_TRY(close_paren_after_value());
    leave();
    return {};
}

template <class F>
Result<bool> Reader::read_option(F&& read_inner) {
    const Token& token = peek();
    if (token.is_identifier("None")) {
        lexer_.next();
        return false;
    }
    if (token.is_identifier("Some")) {
        lexer_.next();
        VELMORA_RON_TRY(expect(TokenKind::LParen, ErrorCode::ExpectedOption));
        VELMORA_RON_TRY(enter());
        VELMORA_RON_TRY(read_inner());
        VELMORA_RON_TRY(close_paren_after_value());
        leave();
        return true;
    }
    if (!extensions_.implicit_some)
        return std::unexpected(error_here(ErrorCode::ExpectedOption));
    VELMORA_RON_TRY(enter());
    VELMORA_RON_TRY(read_inner());
    leave();
    return true;
}

template <class F>
Status Reader::read_list(F&& read_element) {
    VELMORA_RON_TRY(expect(TokenKind::LBracket, ErrorCode::ExpectedArray));
    VELMORA_RON_TRY(enter());
    for (;;) {
        Result<bool> closed = element_start(TokenKind::RBracket, ErrorCode::ExpectedArrayEnd);
        if (!closed)
            return std::unexpected(std::move(closed).error());
        if (*closed)
            break;
        VELMORA_RON_TRY(enter());
        VELMORA_RON_TRY(read_element());
        leave();
        closed = entry_end(TokenKind::RBracket);
        if (!closed)
            return std::unexpected(std::move(closed).error());
        if (*closed)
            break;
    }
    leave();
    return {};
}

template <class F>
Result<std::size_t> Reader::read_tuple(F&& read_element) {
    VELMORA_RON_TRY(expect(TokenKind::LParen, ErrorCode::ExpectedStructLike));
    VELMORA_RON_TRY(enter());
    std::size_t count = 0;
    for (;;) {
        Result<bool> closed = element_start(TokenKind::RParen, ErrorCode::ExpectedStructLikeEnd);
        if (!closed)
            return std::unexpected(std::move(closed).error());
        if (*closed)
            break;
        VELMORA_RON_TRY(enter());
        VELMORA_RON_TRY(read_element(count));
        leave();
        ++count;
        closed = entry_end(TokenKind::RParen);
        if (!closed)
            return std::unexpected(std::move(closed).error());
        if (*closed)
            break;
    }
    leave();
    return count;
}

template <class F>
Status Reader::read_tuple_of(std::size_t count, F&& read_element) {
    const std::size_t begin = peek().begin;
    Result<std::size_t> found = read_tuple([&](std::size_t index) -> Status {
        if (index < count)
            return read_element(index);
        return skip_value();
    });
    if (!found)
        return std::unexpected(std::move(found).error());
    if (*found != count) {
        const std::size_t end = lexer_.offset();
        return std::unexpected(error_at(
            ErrorCode::ExpectedDifferentLength, Range{begin, end},
            "a tuple of " + std::to_string(count) + (count == 1 ? " element" : " elements"),
            std::to_string(*found) + (*found == 1 ? " element" : " elements")));
    }
    return {};
}

template <class F>
Status Reader::read_string_map(F&& read_entry) {
    VELMORA_RON_TRY(expect(TokenKind::LBrace, ErrorCode::ExpectedMap));
    VELMORA_RON_TRY(enter());
    std::string key_buffer;
    for (;;) {
        Result<bool> closed = element_start(TokenKind::RBrace, ErrorCode::ExpectedMapEnd);
        if (!closed)
            return std::unexpected(std::move(closed).error());
        if (*closed)
            break;
        VELMORA_RON_TRY(enter());
        const Range key_range{peek().begin, peek().end};
        Result<std::string_view> key = read_str();
        if (!key)
            return std::unexpected(std::move(key).error());
        std::string_view key_view = *key;
        if (key_view.data() == scratch_.data()) {
            key_buffer.assign(key_view);
            key_view = key_buffer;
        }
        leave();
        VELMORA_RON_TRY(expect(TokenKind::Colon, ErrorCode::ExpectedMapColon));
        VELMORA_RON_TRY(enter());
        VELMORA_RON_TRY(read_entry(key_view, key_range));
        leave();
        closed = entry_end(TokenKind::RBrace);
        if (!closed)
            return std::unexpected(std::move(closed).error());
        if (*closed)
            break;
    }
    leave();
    return {};
}

template <class F>
Status Reader::read_identifier_map(F&& read_entry) {
    VELMORA_RON_TRY(expect(TokenKind::LBrace, ErrorCode::ExpectedMap));
    VELMORA_RON_TRY(enter());
    for (;;) {
        Result<bool> closed = element_start(TokenKind::RBrace, ErrorCode::ExpectedMapEnd);
        if (!closed)
            return std::unexpected(std::move(closed).error());
        if (*closed)
            break;
        VELMORA_RON_TRY(enter());
        const Range key_range{peek().begin, peek().end};
        Result<std::string_view> key = read_identifier();
        if (!key)
            return std::unexpected(std::move(key).error());
        const std::string_view key_view = *key;  // points into the text
        leave();
        VELMORA_RON_TRY(expect(TokenKind::Colon, ErrorCode::ExpectedMapColon));
        VELMORA_RON_TRY(enter());
        VELMORA_RON_TRY(read_entry(key_view, key_range));
        leave();
        closed = entry_end(TokenKind::RBrace);
        if (!closed)
            return std::unexpected(std::move(closed).error());
        if (*closed)
            break;
    }
    leave();
    return {};
}

template <std::integral T>
requires(!std::same_as<T, bool>) Status Reader::read(T& out) {
    Result<IntegerLiteral> literal = read_integer_literal();
    if (!literal)
        return std::unexpected(std::move(literal).error());
    const IntegerLiteral& v = *literal;
    if constexpr (std::is_unsigned_v<T>) {
        if ((v.negative && v.magnitude != 0) || v.magnitude > std::numeric_limits<T>::max())
            return out_of_bounds(v.range);
        out = static_cast<T>(v.magnitude);
    } else {
        using U = std::make_unsigned_t<T>;
        const auto max = static_cast<std::uint64_t>(std::numeric_limits<T>::max());
        if (v.negative) {
            if (v.magnitude > max + 1)
                return out_of_bounds(v.range);
            out = static_cast<T>(static_cast<U>(0) - static_cast<U>(v.magnitude));
        } else {
            if (v.magnitude > max)
                return out_of_bounds(v.range);
            out = static_cast<T>(v.magnitude);
        }
    }
    return {};
}

template <class T>
Status Reader::read(std::optional<T>& out) {
    T value{};
    Result<bool> present = read_option([&] { return read(value); });
    if (!present)
        return std::unexpected(std::move(present).error());
    if (*present)
        out = std::move(value);
    else
        out.reset();
    return {};
}

template <class T>
Status Reader::read(std::vector<T>& out) {
    out.clear();
    return read_list([&]() -> Status {
        out.emplace_back();
        return read(out.back());
    });
}

}  // namespace velmora::ron
