/*
 * Reads RON text straight into typed variables or into a generic Value, looking one token ahead.
 * begin() has to run first, as it checks the encoding and collects the extensions that later calls
 * consult, and finish() last, to refuse leftover text. In between, a read peeks at a token, tests
 * it and as a rule consumes it only once accepted, so an error can still point at it. Skipping a
 * value and building a Value share one parser, parse_any, which reports what it meets to a
 * builder.
 */
#include "velmora/ron/reader.hpp"

#include <array>

#include "any.hpp"
#include "numbers.hpp"
#include "velmora/base/unicode.hpp"
#include "velmora/ron/value.hpp"

namespace velmora::ron {

namespace {

constexpr std::array<std::pair<std::string_view, bool Extensions::*>, 4> kExtensions{{
    {"unwrap_newtypes", &Extensions::unwrap_newtypes},
    {"implicit_some", &Extensions::implicit_some},
    {"unwrap_variant_newtypes", &Extensions::unwrap_variant_newtypes},
    {"explicit_struct_names", &Extensions::explicit_struct_names},
}};

// Returns text.size() when everything decodes. The start is kept in `at` because decode_utf8 moves
// pos, and the error needs the beginning of the bad sequence.
std::size_t first_invalid_utf8(std::string_view text) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t at = pos;
        if (!base::decode_utf8(text, pos))
            return at;
    }
    return text.size();
}

}  // namespace

// Fields past the first 128 get a flag each in large_: 130 fields make it two long, and 128 or
// fewer leave it empty.
Reader::SeenFields::SeenFields(std::size_t count) {
    if (count > 128)
        large_.assign(count - 128, false);
}

// The extensions start from the options; an enable attribute read by begin() can add to them but
// not switch one off.
Reader::Reader(std::string_view text, ReaderOptions options)
    : lexer_(text), options_(options), extensions_(options.extensions) {}

Error Reader::error_at(ErrorCode code, Range range, std::string name, std::string found) const {
    Error e;
    e.code = code;
    e.name = std::move(name);
    e.found = std::move(found);
    const Position start = lexer_.position(range.begin);
    e.span = Span{start, range.end == range.begin ? start : lexer_.position(range.end)};
    return e;
}

Error Reader::lexer_error() const {
    const std::size_t at = lexer_.error_begin();
    std::string found;
    if (lexer_.error_code() == ErrorCode::UnexpectedChar)
        base::append_utf8(found, lexer_.error_char());
    return error_at(lexer_.error_code(), Range{at, at}, {}, std::move(found));
}

// An Invalid token means the lexer has already failed there, so its own error replaces the code
// passed in. Callers can therefore name what they expected without testing for bad tokens first.
Error Reader::token_error(ErrorCode code, const Token& token, std::string name,
                          std::string found) const {
    if (token.kind == TokenKind::Invalid)
        return lexer_error();
    return error_at(code, Range{token.begin, token.begin}, std::move(name), std::move(found));
}

Error Reader::error_here(ErrorCode code, std::string name, std::string found) {
    return token_error(code, peek(), std::move(name), std::move(found));
}

Status Reader::failure_here(ErrorCode code) {
    return std::unexpected(error_here(code));
}

Result<bool> Reader::unexpected_token(ErrorCode code, const Token& token) const {
    return std::unexpected(token_error(code, token));
}

Error Reader::duplicate_field(std::string_view field, std::string_view record, Range key) const {
    return error_at(ErrorCode::DuplicateStructField, key, std::string(field), std::string(record));
}

Error Reader::unknown_field(std::string_view field, std::string_view record,
                            std::span<const Field> fields, Range key) const {
    Error e = error_at(ErrorCode::NoSuchStructField, key, std::string(field), std::string(record));
    for (const Field& f : fields)
        e.expected.emplace_back(f.name);
    return e;
}

Error Reader::missing_field(std::string_view field, std::string_view record, Range where) const {
    return error_at(ErrorCode::MissingStructField, where, std::string(field), std::string(record));
}

// Checks the whole text before looking at a token, then reads any number of leading attributes
// such as #![enable(implicit_some, unwrap_newtypes)].
Status Reader::begin() {
    const std::string_view text = lexer_.text();
    if (!base::is_valid_utf8(text)) {
        const std::size_t at = first_invalid_utf8(text);
        return std::unexpected(error_at(ErrorCode::Utf8Error, Range{at, at}));
    }
    while (peek().is(TokenKind::Hash)) {
        lexer_.next();
        for (const TokenKind k : {TokenKind::Bang, TokenKind::LBracket}) {
            if (!peek().is(k))
                return std::unexpected(error_here(ErrorCode::ExpectedAttribute));
            lexer_.next();
        }
        if (!peek().is_identifier("enable"))
            return std::unexpected(error_here(ErrorCode::ExpectedAttribute));
        lexer_.next();
        if (!peek().is(TokenKind::LParen))
            return std::unexpected(error_here(ErrorCode::ExpectedAttribute));
        lexer_.next();
        // A trailing comma is accepted, as the loop ends at the closing parenthesis, and so is an
        // empty list. Two names without a comma between them fail below with ExpectedAttributeEnd.
        while (peek().is(TokenKind::Identifier)) {
            const Token name = lexer_.next();
            bool known = false;
            for (const auto& [ext_name, flag] : kExtensions) {
                if (name.text == ext_name) {
                    extensions_.*flag = true;
                    known = true;
                }
            }
            if (!known)
                return std::unexpected(error_at(ErrorCode::NoSuchExtension,
                                                Range{name.begin, name.end},
                                                std::string(name.text)));
            if (!peek().is(TokenKind::Comma))
                break;
            lexer_.next();
        }
        for (const TokenKind k : {TokenKind::RParen, TokenKind::RBracket}) {
            if (!peek().is(k))
                return std::unexpected(error_here(ErrorCode::ExpectedAttributeEnd));
            lexer_.next();
        }
    }
    return {};
}

Status Reader::finish() {
    const Token& t = peek();
    if (t.is(TokenKind::End))
        return {};
    return std::unexpected(token_error(ErrorCode::TrailingCharacters, t));
}

std::size_t Reader::find_field(std::span<const Field> fields, std::string_view key) {
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (fields[i].name == key)
            return i;
    }
    return fields.size();
}

// The name may be left out unless explicit_struct_names is on, but a name that is written must
// match: for Point, both Point( and ( are taken and Pt( is refused.
Status Reader::open_struct(std::string_view name) {
    const Token& t = peek();
    if (t.is(TokenKind::Identifier)) {
        if (t.text != name)
            return std::unexpected(error_at(ErrorCode::ExpectedDifferentStructName,
                                            Range{t.begin, t.end}, std::string(name),
                                            std::string(t.text)));
        lexer_.next();
    } else if (extensions_.explicit_struct_names) {
        return std::unexpected(error_here(ErrorCode::ExpectedStructName, std::string(name)));
    }
    if (!peek().is(TokenKind::LParen))
        return std::unexpected(error_here(ErrorCode::ExpectedNamedStructLike, std::string(name)));
    lexer_.next();
    return enter();
}

// Reads the next `name:` or the closing parenthesis, which comes back as a Key with its last
// member true. The value and the comma after it are left to the caller.
Result<Reader::Key> Reader::struct_key() {
    const Token& t = peek();
    switch (t.kind) {
        case TokenKind::RParen:
            last_close_begin_ = t.begin;
            last_close_end_ = t.end;
            lexer_.next();
            return Key{{}, {}, true};
        case TokenKind::Identifier: {
            Key key{t.text, Range{t.begin, t.end}, false};
            lexer_.next();
            if (!peek().is(TokenKind::Colon))
                return std::unexpected(error_here(ErrorCode::ExpectedMapColon));
            lexer_.next();
            return key;
        }
        case TokenKind::End:
            return std::unexpected(error_here(ErrorCode::Eof));
        case TokenKind::RBracket:
        case TokenKind::RBrace:
            return std::unexpected(error_here(ErrorCode::ExpectedStructLikeEnd));
        default:
            return std::unexpected(error_here(ErrorCode::ExpectedIdentifier));
    }
}

// One trailing comma is allowed: (5,) closes, while (5,,) fails because the second comma is not
// the parenthesis.
Status Reader::close_paren_after_value() {
    if (peek().is(TokenKind::Comma))
        lexer_.next();
    return expect(TokenKind::RParen, ErrorCode::ExpectedStructLikeEnd);
}

// Stops at the first missing field in the order of `fields`. The flags in `seen` must use the same
// indexes as that span.
Status Reader::check_required(std::span<const Field> fields, const SeenFields& seen,
                              std::string_view record, Range closer) const {
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (fields[i].required && !seen.test(i))
            return std::unexpected(
                missing_field(fields[i].name, record, Range{closer.begin, closer.begin}));
    }
    return {};
}

// Returns the index into `variants` and consumes just the name, so a payload in parentheses is
// still to be read by the caller. On failure the identifier stays unread and `expected` lists the
// known variants.
Result<std::size_t> Reader::read_enum(std::string_view enum_name,
                                      std::span<const std::string_view> variants) {
    const Token& t = peek();
    if (!t.is(TokenKind::Identifier))
        return std::unexpected(error_here(ErrorCode::ExpectedIdentifier));
    for (std::size_t i = 0; i < variants.size(); ++i) {
        if (variants[i] == t.text) {
            lexer_.next();
            return i;
        }
    }
    Error e = error_at(ErrorCode::NoSuchEnumVariant, Range{t.begin, t.end}, std::string(enum_name),
                       std::string(t.text));
    e.expected.assign(variants.begin(), variants.end());
    return std::unexpected(std::move(e));
}

Status Reader::read(bool& out) {
    const Token& t = peek();
    if (t.is_identifier("true")) {
        out = true;
    } else if (t.is_identifier("false")) {
        out = false;
    } else {
        return std::unexpected(error_here(ErrorCode::ExpectedBoolean));
    }
    lexer_.next();
    return {};
}

// Gives sign and magnitude apart, so signed and unsigned targets can share it; whether the number
// fits the target is left to the caller. For -0x10 it returns negative with magnitude 16. The
// range goes along because the token is consumed by then.
Result<Reader::IntegerLiteral> Reader::read_integer_literal() {
    const Token& t = peek();
    if (!t.is(TokenKind::Number))
        return std::unexpected(error_here(ErrorCode::ExpectedInteger));
    detail::IntegerParts parts;
    if (const auto code = detail::scan_integer(t.text, parts))
        return std::unexpected(error_here(*code));
    const Range range{t.begin, t.end};
    if (parts.overflow)
        return std::unexpected(error_at(ErrorCode::IntegerOutOfBounds, range));
    lexer_.next();
    return IntegerLiteral{parts.negative, parts.magnitude, range};
}

Status Reader::out_of_bounds(Range range) const {
    return std::unexpected(error_at(ErrorCode::IntegerOutOfBounds, range));
}

namespace {

// Tries the literal as a float first and falls back to an integer: 0x10 is refused by scan_float,
// read by scan_integer as 16 and stored as 16.0, and 1_000 becomes 1000.0 the same way. If both
// scans fail, as for 1_0.5, the float's error code is the one reported.
template <class F>
Status read_float(Reader& r, Lexer& lexer, F& out) {
    const Token& t = r.peek();
    std::string_view text;
    if (t.is(TokenKind::Number) || t.is_identifier("inf") || t.is_identifier("NaN"))
        text = t.text;
    else
        return std::unexpected(r.error_here(ErrorCode::ExpectedFloat));
    if (const auto code = detail::scan_float(text, out)) {
        // Float fields also take integer literals, in every base an integer
        // field takes.
        detail::IntegerParts parts;
        if (!t.is(TokenKind::Number) || detail::scan_integer(text, parts))
            return std::unexpected(r.error_here(*code));
        if (parts.overflow)
            return std::unexpected(
                r.error_at(ErrorCode::IntegerOutOfBounds, Range{t.begin, t.end}));
        // Magnitudes past 2^53 for double, or 2^24 for float, may be rounded here. Negating after
        // the conversion keeps the sign on zero, so -0x0 gives -0.0.
        const auto magnitude = static_cast<F>(parts.magnitude);
        out = parts.negative ? -magnitude : magnitude;
    }
    lexer.next();
    return {};
}

}  // namespace

Status Reader::read(double& out) {
    return read_float(*this, lexer_, out);
}

Status Reader::read(float& out) {
    return read_float(*this, lexer_, out);
}

// The returned view points into scratch_ and holds only until that buffer is used again, by the
// next call here or by skipping a value with an escaped string. Copy the text first if it is
// needed longer.
Result<std::string_view> Reader::read_decoded_str() {
    const Token& t = peek();
    if (!t.is(TokenKind::String))
        return std::unexpected(error_here(ErrorCode::ExpectedString));
    scratch_.clear();
    VELMORA_RON_TRY(detail::decode_token(*this, t, scratch_));
    lexer_.next();
    return std::string_view(scratch_);
}

Status Reader::read(std::string& out) {
    const Token& t = peek();
    if (!t.is(TokenKind::String))
        return std::unexpected(error_here(ErrorCode::ExpectedString));
    if (!t.escaped || t.raw) {
        out.assign(t.text);
    } else {
        // decode_token appends, so the old contents must go first; they are lost even if an escape
        // then turns out to be bad.
        out.clear();
        VELMORA_RON_TRY(detail::decode_token(*this, t, out));
    }
    lexer_.next();
    return {};
}

Status Reader::read_char(char32_t& out) {
    const Token& t = peek();
    if (!t.is(TokenKind::Char))
        return std::unexpected(error_here(ErrorCode::ExpectedChar));
    Result<char32_t> c = detail::decode_char_token(*this, t);
    if (!c)
        return std::unexpected(std::move(c).error());
    out = *c;
    lexer_.next();
    return {};
}

Status Reader::read_unit() {
    if (!peek().is(TokenKind::LParen))
        return std::unexpected(error_here(ErrorCode::ExpectedUnit));
    lexer_.next();
    return expect(TokenKind::RParen, ErrorCode::ExpectedUnit);
}

Result<std::string_view> Reader::read_identifier() {
    const Token& t = peek();
    if (!t.is(TokenKind::Identifier))
        return std::unexpected(error_here(ErrorCode::ExpectedIdentifier));
    const std::string_view name = t.text;
    lexer_.next();
    return name;
}

// ---- any value ------------------------------------------------------------

namespace detail {

// Checks the form of a number whose value is not wanted, choosing between float and integer as
// ValueBuilder::number does. The overflow flag is not consulted, so an integer beyond 64 bits
// passes.
Status check_number(const Reader& r, const Token& t) {
    if (is_float_literal(t.text)) {
        double ignored = 0;
        if (const auto code = scan_float(t.text, ignored))
            return std::unexpected(ReaderAccess::token_error(r, *code, t));
        return {};
    }
    IntegerParts parts;
    if (const auto code = scan_integer(t.text, parts))
        return std::unexpected(ReaderAccess::token_error(r, *code, t));
    return {};
}

Status decode_token(const Reader& r, const Token& t, std::string& out) {
    if (t.raw || !t.escaped) {
        out.append(t.text);
        return {};
    }
    const auto ok = t.is(TokenKind::ByteString) ? decode_byte_string_body(t.text, out)
                                                : decode_string_body(t.text, out);
    if (!ok) {
        // The decoder counts from the start of the body, while errors need offsets into the whole
        // text. The pointer difference gives the body's place, which requires t.text to be a view
        // into r.text(): for a body at 10, a bad escape at offset 3 of length 2 is reported as 13
        // to 15.
        const std::size_t body = static_cast<std::size_t>(t.text.data() - r.text().data());
        const std::size_t at = body + ok.error().offset;
        return std::unexpected(
            r.error_at(ErrorCode::InvalidEscape, Range{at, at + ok.error().length}));
    }
    return {};
}

Result<char32_t> decode_char_token(const Reader& r, const Token& t) {
    const auto c = decode_char_body(t.text);
    if (!c) {
        if (!t.escaped)
            return std::unexpected(ReaderAccess::token_error(r, ErrorCode::ExpectedChar, t));
        // Covers what lies between the quotes: a token from 10 to 16 is reported as 11 to 15.
        return std::unexpected(r.error_at(ErrorCode::InvalidEscape, Range{t.begin + 1, t.end - 1}));
    }
    return *c;
}

Status SkipBuilder::number(Out&, const Token& t) {
    if (t.is(TokenKind::Identifier))
        return {};
    return check_number(r, t);
}

// The decoded text is thrown away; decoding is done only so that a bad escape in a skipped string
// is still an error. It overwrites the scratch buffer that read_decoded_str hands out views of.
Status SkipBuilder::string(Out&, const Token& t) {
    if (t.raw || !t.escaped)
        return {};
    std::string& scratch = ReaderAccess::scratch(r);
    scratch.clear();
    return decode_token(r, t, scratch);
}

Status SkipBuilder::bytes(Out& out, const Token& t) {
    return string(out, t);
}

Status SkipBuilder::chr(Out&, const Token& t) {
    Result<char32_t> c = decode_char_token(r, t);
    if (!c)
        return std::unexpected(std::move(c).error());
    return {};
}

namespace {

// Builds a Value from the calls of parse_any. A begin_ call replaces `out` with an empty
// container, and push, insert, field and item rely on it having run, since they fetch that
// container back from `out`.
struct ValueBuilder {
    using Out = Value;
    Reader& r;

    Status number(Out& out, const Token& t) {
        if (t.is(TokenKind::Identifier) || is_float_literal(t.text)) {
            double v = 0;
            if (const auto code = scan_float(t.text, v))
                return std::unexpected(ReaderAccess::token_error(r, *code, t));
            out = Value::floating(v);
            return {};
        }
        IntegerParts parts;
        if (const auto code = scan_integer(t.text, parts))
            return std::unexpected(ReaderAccess::token_error(r, *code, t));
        const std::uint64_t limit = std::uint64_t{1} << 63;
        // A negative number may reach 2^63 in magnitude, one more than the largest std::int64_t;
        // positive ones may use all 64 bits.
        if (parts.overflow || (parts.negative && parts.magnitude > limit))
            return std::unexpected(
                r.error_at(ErrorCode::IntegerOutOfBounds, Range{t.begin, t.end}));
        // Subtracting as unsigned avoids a signed overflow: for 2^63 the result is again 2^63,
        // which converts to the smallest std::int64_t, and 5 becomes 2^64 - 5, which converts to
        // -5.
        if (parts.negative)
            out = Value::integer(static_cast<std::int64_t>(std::uint64_t{0} - parts.magnitude));
        else
            out = Value::unsigned_integer(parts.magnitude);
        return {};
    }
    Status string(Out& out, const Token& t) {
        std::string s;
        VELMORA_RON_TRY(decode_token(r, t, s));
        out = Value::string(std::move(s));
        return {};
    }
    Status bytes(Out& out, const Token& t) {
        Bytes b;
        VELMORA_RON_TRY(decode_token(r, t, b.data));
        out = Value(Value::Data(std::move(b)));
        return {};
    }
    Status chr(Out& out, const Token& t) {
        Result<char32_t> c = decode_char_token(r, t);
        if (!c)
            return std::unexpected(std::move(c).error());
        out = Value::character(*c);
        return {};
    }
    Status identifier(Out& out, const Token& t) {
        out = Value(Value::Data(Identifier{std::string(t.text)}));
        return {};
    }
    void boolean(Out& out, bool v) { out = Value::boolean(v); }
    void unit(Out& out) { out = Value(); }
    void none(Out& out) { out = Value::none(); }
    void some(Out& out, Out&& inner) { out = Value::some(std::move(inner)); }
    void begin_list(Out& out) { out = Value(Value::Data(List{})); }
    void push(Out& out, Out&& v) { out.as<List>().items.push_back(std::move(v)); }
    void begin_map(Out& out) { out = Value(Value::Data(Map{})); }
    Status insert(Out& out, Out&& k, Out&& v, Range) {
        // Entries are appended in the order met with no look-up here, so a repeated key adds a
        // second entry; field() does the same.
        out.as<Map>().entries.emplace_back(std::move(k), std::move(v));
        return {};
    }
    Status begin_struct(Out& out, std::string_view name, Range) {
        out = Value(Value::Data(Struct{std::string(name), {}}));
        return {};
    }
    void field(Out& out, std::string_view key, Out&& v) {
        out.as<Struct>().fields.emplace_back(std::string(key), std::move(v));
    }
    Status begin_tuple(Out& out, std::string_view name, Range) {
        out = Value(Value::Data(Tuple{std::string(name), {}}));
        return {};
    }
    void item(Out& out, Out&& v) { out.as<Tuple>().items.push_back(std::move(v)); }
};

}  // namespace
}  // namespace detail

// Runs the full parser with a builder that keeps nothing, so a skipped value still has its syntax,
// escapes and number form checked while it is consumed.
Status Reader::skip_value() {
    detail::SkipBuilder builder{*this};
    detail::SkipBuilder::Out out;
    return detail::parse_any(*this, builder, out);
}

Status Reader::read_value(Value& out) {
    detail::ValueBuilder builder{*this};
    return detail::parse_any(*this, builder, out);
}

}  // namespace velmora::ron
