/*
 * Splits RON text into tokens, one for each call to `lex`, and separately decodes the bodies of
 * strings and chars. `lex` skips white space and comments, then picks a scanner by the first
 * character; the scanner finds where the token ends and moves `pos_` there. Token text is a slice
 * of the source with its escapes still in place, so whoever needs the value passes that slice to a
 * `decode_` function afterwards. An error is stored in the `error_` fields and sends `pos_` to the
 * end of the text, so the following call answers End.
 */
#include "velmora/ron/lexer.hpp"

#include <bit>
#include <cstdint>
#include <cstring>

#include "velmora/base/unicode.hpp"

namespace velmora::ron {

namespace {

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

bool is_alnum(char c) {
    return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

bool is_ascii_space(char c) {
    return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\v' || c == '\f';
}

// White space, a comment, or a character beyond ASCII (which may be white space).
bool may_start_trivia(char c) {
    // This is a cheap first test that may say yes too often: a lone `/` passes here, `skip_trivia`
    // leaves it in place, and `lex` then reports it as unexpected.
    return is_ascii_space(c) || c == '/' || static_cast<unsigned char>(c) >= 0x80;
}

// The offset of the first byte at or after `pos` that is not a space.
// Indentation comes in runs, so the bytes are compared eight at a time.
std::size_t skip_spaces(std::string_view text, std::size_t pos) {
    constexpr std::uint64_t kSpaces = 0x2020202020202020;
    const char* data = text.data();
    const std::size_t n = text.size();
    // The bit trick needs the first byte in memory to be the lowest byte of the word. Other byte
    // orders use just the plain loop below.
    if constexpr (std::endian::native == std::endian::little) {
        while (pos + 8 <= n) {
            std::uint64_t word = 0;
            // `memcpy` allows a load from an unaligned address, and the loop condition keeps all
            // eight bytes inside the text.
            std::memcpy(&word, data + pos, 8);
            // Spaces become zero bytes, so the lowest set bit lies in the first byte that differs.
            // With two spaces and then `a`, the third byte is 0x61 ^ 0x20 = 0x41, the count of
            // trailing zeros is 16, and 16 / 8 gives offset 2.
            const std::uint64_t other = word ^ kSpaces;
            if (other != 0)
                return pos + static_cast<std::size_t>(std::countr_zero(other) / 8);
            pos += 8;
        }
    }
    while (pos < n && data[pos] == ' ')
        ++pos;
    return pos;
}

// Skips ahead from `pos` to the first `"` or backslash, eight bytes at a
// time; stops early, where fewer than eight bytes remain.
std::size_t find_quote_or_backslash(std::string_view text, std::size_t pos) {
    constexpr std::uint64_t kOnes = 0x0101010101010101;
    constexpr std::uint64_t kHighs = 0x8080808080808080;
    // Sets the high bit of each zero byte. A borrow can also mark a 0x01 byte above a real zero,
    // but the lowest mark is exact, and that is the one used below.
    const auto zero_bytes = [](std::uint64_t w) { return (w - kOnes) & ~w & kHighs; };
    const char* data = text.data();
    const std::size_t n = text.size();
    if constexpr (std::endian::native == std::endian::little) {
        while (pos + 8 <= n) {
            std::uint64_t word = 0;
            std::memcpy(&word, data + pos, 8);
            // XOR with a repeated character turns its matches into zero bytes. Both results are
            // exact at their lowest mark, so the lowest mark of the two combined is exact as well.
            const std::uint64_t found =
                zero_bytes(word ^ (kOnes * '"')) | zero_bytes(word ^ (kOnes * '\\'));
            if (found != 0)
                return pos + static_cast<std::size_t>(std::countr_zero(found) / 8);
            pos += 8;
        }
    }
    // Nothing is promised about the byte at this offset: the last few bytes are unchecked, and the
    // caller has to go on byte by byte.
    return pos;
}

bool is_raw_identifier_char(char c) {
    return is_alnum(c) || c == '.' || c == '+' || c == '-';
}

int hex_value(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Length of the UTF-8 sequence led by `lead` (the text is known to be valid).
std::size_t utf8_length(unsigned char lead) {
    // Must be given a lead byte: a continuation byte (0x80 to 0xBF) would fall through to the
    // answer 2.
    if (lead < 0x80)
        return 1;
    if (lead >= 0xF0)
        return 4;
    if (lead >= 0xE0)
        return 3;
    return 2;
}

// Decodes one escape starting at body[i] == '\\'. Appends the character (or
// byte, for byte strings) and answers the escape's length.
std::expected<std::size_t, EscapeFailure> decode_escape(std::string_view body, std::size_t i,
                                                        bool bytes, std::string& out) {
    const auto fail = [&](std::size_t length) {
        return std::unexpected(EscapeFailure{i, std::min(length, body.size() - i)});
    };
    if (i + 1 >= body.size())
        return fail(1);
    const char e = body[i + 1];
    switch (e) {
        case '"':
        case '\'':
        case '\\':
        case '/':
            out += e;
            return 2;
        case 'b':
            out += '\b';
            return 2;
        case 'f':
            out += '\f';
            return 2;
        case 'n':
            out += '\n';
            return 2;
        case 'r':
            out += '\r';
            return 2;
        case 't':
            out += '\t';
            return 2;
        case '0':
            out += '\0';
            return 2;
        case 'x': {
            // Both digits must lie inside the body before they are read.
            if (i + 3 >= body.size())
                return fail(body.size() - i);
            const int hi = hex_value(body[i + 2]);
            const int lo = hex_value(body[i + 3]);
            if (hi < 0 || lo < 0)
                return fail(4);
            const int v = hi * 16 + lo;
            // In text, `\x` stops at ASCII, because a larger value appended as a single byte would
            // not be valid UTF-8. A byte string takes the full range, so `\xFF` appends one byte.
            if (!bytes && v > 0x7F)
                return fail(4);
            out += static_cast<char>(v);
            return 4;
        }
        case 'u': {
            if (bytes)
                return fail(2);
            std::uint32_t code = 0;
            std::size_t j = i + 2;
            if (j < body.size() && body[j] == '{') {
                ++j;
                std::size_t digits = 0;
                while (j < body.size() && body[j] != '}') {
                    const int h = hex_value(body[j]);
                    // Six digits at most keep `code` within 0xFFFFFF, so the shift by 16 cannot
                    // overflow before the range check. The reported length includes the offending
                    // character.
                    if (h < 0 || digits == 6)
                        return fail(j - i + 1);
                    code = code * 16 + static_cast<std::uint32_t>(h);
                    ++digits;
                    ++j;
                }
                if (j >= body.size() || digits == 0)
                    return fail(j - i);
                ++j;  // '}'
            } else {
                // Without braces exactly four digits are taken; a fifth is left in the body as
                // ordinary text.
                for (int k = 0; k < 4; ++k, ++j) {
                    const int h = j < body.size() ? hex_value(body[j]) : -1;
                    if (h < 0)
                        return fail(j - i + 1);
                    code = code * 16 + static_cast<std::uint32_t>(h);
                }
            }
            if (code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
                return fail(j - i);
            base::append_utf8(out, static_cast<char32_t>(code));
            return j - i;
        }
        default:
            return fail(2);
    }
}

// Copies the runs between backslashes whole and hands each backslash to `decode_escape`. Output is
// appended to `out` without clearing it, and after a failure `out` keeps what was decoded up to
// that point.
std::expected<void, EscapeFailure> decode_body(std::string_view body, bool bytes,
                                               std::string& out) {
    std::size_t i = 0;
    while (i < body.size()) {
        const char* start = body.data() + i;
        // A byte search is enough, since the bytes of a multi-byte UTF-8 character are all 0x80 or
        // above and cannot equal a backslash.
        const void* slash = std::memchr(start, '\\', body.size() - i);
        if (slash == nullptr) {
            out.append(start, body.size() - i);
            return {};
        }
        const std::size_t run = static_cast<const char*>(slash) - start;
        out.append(start, run);
        i += run;
        auto length = decode_escape(body, i, bytes, out);
        if (!length)
            return std::unexpected(length.error());
        // Steps over the whole escape, so the second backslash of `\\` is not taken for the start
        // of another one.
        i += *length;
    }
    return {};
}

}  // namespace

bool is_identifier_start(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

bool is_identifier_char(char c) {
    return is_alnum(c);
}

// `body` is the text between the quotes, and the offset in a failure counts from its start, not
// from the start of the source.
std::expected<void, EscapeFailure> decode_string_body(std::string_view body, std::string& out) {
    return decode_body(body, false, out);
}

std::expected<void, EscapeFailure> decode_byte_string_body(std::string_view body,
                                                           std::string& out) {
    return decode_body(body, true, out);
}

std::expected<char32_t, EscapeFailure> decode_char_body(std::string_view body) {
    std::string decoded;
    if (auto ok = decode_body(body, false, decoded); !ok)
        return std::unexpected(ok.error());
    std::size_t pos = 0;
    const std::optional<char32_t> c = base::decode_utf8(decoded, pos);
    // The decoded text must be used up by one code point: for `ab`, decoding stops at 1 while the
    // size is 2. The failure then spans the whole body, as no single escape is to blame.
    if (!c || pos != decoded.size())
        return std::unexpected(EscapeFailure{0, body.size()});
    return *c;
}

// Rescans the text from the start on each call, so the cost grows with `offset`. An offset beyond
// the end is treated as the end.
Position Lexer::position(std::size_t offset) const {
    if (offset > text_.size())
        offset = text_.size();
    Position p;
    std::size_t line_start = 0;
    for (std::size_t i = 0; i < offset; ++i) {
        if (text_[i] == '\n') {
            ++p.line;
            line_start = i + 1;
        }
    }
    for (std::size_t i = line_start; i < offset; ++i) {
        // Continuation bytes are left out, so columns count code points. For `aé`, three bytes
        // long, offset 3 adds 2 to the column.
        if ((static_cast<unsigned char>(text_[i]) & 0xC0) != 0x80)
            ++p.column;
    }
    return p;
}

Token Lexer::invalid(ErrorCode code, std::size_t begin, std::size_t end, char32_t c) {
    error_code_ = code;
    error_begin_ = begin;
    error_end_ = end;
    error_char_ = c;
    Token t;
    t.kind = TokenKind::Invalid;
    t.begin = begin;
    t.end = end;
    // Ends the scan: the next `lex` call finds no text left and answers End, while the error
    // fields still describe the failure.
    pos_ = text_.size();
    return t;
}

// Answers false just for an unclosed block comment, with the error already stored. Otherwise
// `pos_` rests on the first byte of a token or at the end of the text.
bool Lexer::skip_trivia() {
    const std::size_t n = text_.size();
    const char* data = text_.data();
    while (pos_ < n) {
        const char c = data[pos_];
        if (is_ascii_space(c)) {
            pos_ = skip_spaces(text_, pos_ + 1);
            continue;
        }
        if (c == '/' && pos_ + 1 < n && text_[pos_ + 1] == '/') {
            // The newline is skipped along with the comment; a comment on the last line may end
            // without one.
            const void* nl = std::memchr(text_.data() + pos_, '\n', n - pos_);
            pos_ = nl == nullptr
                       ? n
                       : static_cast<std::size_t>(static_cast<const char*>(nl) - text_.data()) + 1;
            continue;
        }
        if (c == '/' && pos_ + 1 < n && text_[pos_ + 1] == '*') {
            const std::size_t start = pos_;
            std::size_t depth = 1;
            pos_ += 2;
            while (pos_ < n && depth > 0) {
                if (text_[pos_] == '/' && pos_ + 1 < n && text_[pos_ + 1] == '*') {
                    ++depth;
                    pos_ += 2;
                } else if (text_[pos_] == '*' && pos_ + 1 < n && text_[pos_ + 1] == '/') {
                    --depth;
                    pos_ += 2;
                } else {
                    ++pos_;
                }
            }
            if (depth > 0) {
                invalid(ErrorCode::UnclosedBlockComment, start, start + 2);
                return false;
            }
            continue;
        }
        if (static_cast<unsigned char>(c) >= 0x80) {
            // Decodes from a copy, so `pos_` stays put when the character is not white space and
            // belongs to the next token.
            std::size_t p = pos_;
            const std::optional<char32_t> u = base::decode_utf8(text_, p);
            if (u && base::is_white_space(*u)) {
                pos_ = p;
                continue;
            }
        }
        break;
    }
    return true;
}

Token Lexer::lex() {
    // Tokens that follow each other directly, as in `(1,`, skip the call altogether.
    if (pos_ < text_.size() && may_start_trivia(text_[pos_]) && !skip_trivia()) {
        Token t;
        t.kind = TokenKind::Invalid;
        t.begin = error_begin_;
        t.end = error_end_;
        return t;
    }
    const std::size_t n = text_.size();
    const std::size_t begin = pos_;
    Token t;
    t.begin = begin;
    if (begin >= n) {
        t.kind = TokenKind::End;
        t.end = n;
        return t;
    }
    const char c = text_[begin];
    const auto punct = [&](TokenKind kind) {
        t.kind = kind;
        t.end = begin + 1;
        pos_ = begin + 1;
        return t;
    };
    switch (c) {
        case '(':
            return punct(TokenKind::LParen);
        case ')':
            return punct(TokenKind::RParen);
        case '[':
            return punct(TokenKind::LBracket);
        case ']':
            return punct(TokenKind::RBracket);
        case '{':
            return punct(TokenKind::LBrace);
        case '}':
            return punct(TokenKind::RBrace);
        case ':':
            return punct(TokenKind::Colon);
        case ',':
            return punct(TokenKind::Comma);
        case '#':
            return punct(TokenKind::Hash);
        case '!':
            return punct(TokenKind::Bang);
        case '"':
            return lex_cooked(begin, begin + 1, TokenKind::String);
        case '\'':
            return lex_char(begin);
        default:
            break;
    }
    // An `r` may open `r"..."`, `r#"..."#` with any number of hashes, or a raw identifier such as
    // `r#a-b`, which takes exactly one hash. Other words, such as `red`, fall through to the plain
    // identifier case.
    if (c == 'r' && begin + 1 < n) {
        std::size_t p = begin + 1;
        while (p < n && text_[p] == '#')
            ++p;
        if (p < n && text_[p] == '"')
            return lex_raw(begin, begin + 1, TokenKind::String);
        if (p == begin + 2 && p < n && is_raw_identifier_char(text_[p]))
            return lex_identifier(begin, p, true);
    }
    // Handles `b"..."`, `br"..."` and `br#"..."#`; a word such as `bool` matches none of these and
    // is read as an identifier.
    if (c == 'b' && begin + 1 < n) {
        if (text_[begin + 1] == '"')
            return lex_cooked(begin, begin + 2, TokenKind::ByteString);
        if (text_[begin + 1] == 'r') {
            std::size_t p = begin + 2;
            while (p < n && text_[p] == '#')
                ++p;
            if (p < n && text_[p] == '"')
                return lex_raw(begin, begin + 2, TokenKind::ByteString);
        }
    }
    if (is_digit(c) || c == '+' || c == '-' || c == '.')
        return lex_number(begin);
    if (is_identifier_start(c))
        return lex_identifier(begin, begin, false);
    std::size_t p = begin;
    const std::optional<char32_t> u = base::decode_utf8(text_, p);
    return invalid(ErrorCode::UnexpectedChar, begin, p, u.value_or(0xFFFD));
}

// `begin` and `name_begin` differ for raw names: `r#a-b` at offset 0 has the span 0 to 5, but its
// text starts at 2 and reads `a-b`. Plain names rely on `lex` having checked the first character.
Token Lexer::lex_identifier(std::size_t begin, std::size_t name_begin, bool raw) {
    std::size_t p = name_begin;
    const std::size_t n = text_.size();
    if (raw) {
        while (p < n && is_raw_identifier_char(text_[p]))
            ++p;
    } else {
        while (p < n && is_alnum(text_[p]))
            ++p;
    }
    Token t;
    t.kind = TokenKind::Identifier;
    t.raw = raw;
    t.text = text_.substr(name_begin, p - name_begin);
    t.begin = begin;
    t.end = p;
    pos_ = p;
    return t;
}

// Finds just the extent of the literal and keeps it as text, sign and underscores included; no
// value is computed here.
Token Lexer::lex_number(std::size_t begin) {
    const std::size_t n = text_.size();
    std::size_t p = begin;
    const bool signed_literal = text_[p] == '+' || text_[p] == '-';
    if (signed_literal)
        ++p;
    // The word must not run on into more letters, digits or underscores, so `+inf` matches but
    // `+infinity` does not. Without a sign, `inf` and `NaN` reach `lex_identifier` instead.
    const auto word_at = [&](std::size_t at, std::string_view word) {
        return text_.substr(at, word.size()) == word &&
               (at + word.size() >= n || !is_alnum(text_[at + word.size()]));
    };
    if (signed_literal && (word_at(p, "inf") || word_at(p, "NaN"))) {
        p += 3;
    } else if (p < n &&
               (is_digit(text_[p]) || (text_[p] == '.' && p + 1 < n && is_digit(text_[p + 1])))) {
        if (text_[p] == '0' && p + 1 < n &&
            (text_[p + 1] == 'x' || text_[p + 1] == 'o' || text_[p + 1] == 'b')) {
            p += 2;
            // Digits are not checked against the base, so `0xZZ` becomes a single Number token.
            while (p < n && is_alnum(text_[p]))
                ++p;
        } else {
            while (p < n && (is_digit(text_[p]) || text_[p] == '_'))
                ++p;
            // A dot joins the number unless a name follows: `1.5` and `1.` include it, while `1.x`
            // ends after the `1`.
            if (p < n && text_[p] == '.' && !(p + 1 < n && is_identifier_start(text_[p + 1]))) {
                ++p;
                while (p < n && (is_digit(text_[p]) || text_[p] == '_'))
                    ++p;
            }
            if (p < n && (text_[p] == 'e' || text_[p] == 'E')) {
                // `q` looks ahead, so the exponent's sign is taken just when a digit follows.
                // `2e-3` is one literal, but `1e+` ends after `1e`, the letter being picked up by
                // the last loop.
                std::size_t q = p + 1;
                if (q < n && (text_[q] == '+' || text_[q] == '-'))
                    ++q;
                if (q < n && is_digit(text_[q])) {
                    p = q;
                    while (p < n && (is_digit(text_[p]) || text_[p] == '_'))
                        ++p;
                }
            }
            // A suffix or stray letters stay part of the literal, which then
            // fails to parse as a whole.
            while (p < n && is_alnum(text_[p]))
                ++p;
        }
    } else {
        // A sign or dot with no number after it is reported as the unexpected character itself,
        // hence the restart from `begin`.
        std::size_t q = begin;
        const std::optional<char32_t> u = base::decode_utf8(text_, q);
        return invalid(ErrorCode::UnexpectedChar, begin, q, u.value_or(0xFFFD));
    }
    Token t;
    t.kind = TokenKind::Number;
    t.text = text_.substr(begin, p - begin);
    t.begin = begin;
    t.end = p;
    pos_ = p;
    return t;
}

Token Lexer::lex_cooked(std::size_t begin, std::size_t body_begin, TokenKind kind) {
    const std::size_t n = text_.size();
    const char* data = text_.data();
    // The part jumped over holds no backslash, so `escaped` can rightly start as false.
    std::size_t p = find_quote_or_backslash(text_, body_begin);
    bool escaped = false;
    while (p < n) {
        const char ch = data[p];
        if (ch == '"')
            break;
        if (ch == '\\') {
            escaped = true;
            // Skips the escaped byte too, so `\"` does not close the string and `\\` does not
            // shield the quote after it. A backslash as the last byte takes `p` to `n + 1`, which
            // the check after the loop allows for.
            p += 2;
            continue;
        }
        ++p;
    }
    if (p >= n)
        return invalid(ErrorCode::ExpectedStringEnd, begin, n);
    Token t;
    t.kind = kind;
    t.escaped = escaped;
    t.text = text_.substr(body_begin, p - body_begin);
    t.begin = begin;
    t.end = p + 1;
    pos_ = p + 1;
    return t;
}

Token Lexer::lex_raw(std::size_t begin, std::size_t hashes_begin, TokenKind kind) {
    const std::size_t n = text_.size();
    std::size_t p = hashes_begin;
    // Needs no bounds check because `lex` calls this after finding a quote behind the hashes.
    while (text_[p] == '#')
        ++p;
    const std::size_t hashes = p - hashes_begin;
    const std::size_t body_begin = p + 1;  // past the opening quote
    p = body_begin;
    for (;;) {
        const std::size_t quote = text_.find('"', p);
        if (quote == std::string_view::npos)
            return invalid(ErrorCode::ExpectedStringEnd, begin, n);
        std::size_t q = quote + 1;
        // Counts no more hashes than the opening had, so in `r#"a"##` the last `#` is left over as
        // a token of its own.
        while (q < n && q - quote - 1 < hashes && text_[q] == '#')
            ++q;
        if (q - quote - 1 == hashes) {
            Token t;
            t.kind = kind;
            t.raw = true;
            t.text = text_.substr(body_begin, quote - body_begin);
            t.begin = begin;
            t.end = q;
            pos_ = q;
            return t;
        }
        // A quote with too few hashes is content. In `r##"a"#b"##` the quote at 5 has one hash out
        // of two, the one at 8 has both, and the text is `a"#b`.
        p = quote + 1;
    }
}

// Finds the closing quote without decoding. An empty `''` still gives a Char token, with empty
// text, so the content is judged by `decode_char_body`.
Token Lexer::lex_char(std::size_t begin) {
    const std::size_t n = text_.size();
    std::size_t p = begin + 1;
    bool escaped = false;
    if (p < n && text_[p] == '\\') {
        escaped = true;
        if (p + 1 < n && text_[p + 1] == 'u' && p + 2 < n && text_[p + 2] == '{') {
            // The braced form runs to the next closing brace; with none, `p` goes to the end and
            // the literal is reported as invalid.
            const std::size_t close = text_.find('}', p);
            p = close == std::string_view::npos ? n : close + 1;
        } else if (p + 1 < n) {
            // Passes the backslash and the whole character after it, so in `'\''` the escaped
            // quote is not taken for the closing one.
            p += 1 + utf8_length(static_cast<unsigned char>(text_[p + 1]));
        } else {
            p = n;
        }
        // \x and \u without braces carry further digits up to the quote.
        while (p < n && text_[p] != '\'' && is_alnum(text_[p]))
            ++p;
    } else if (p < n && text_[p] != '\'') {
        p += utf8_length(static_cast<unsigned char>(text_[p]));
    }
    // An unescaped literal has moved past one character by now, so `'ab'` fails here with a span
    // that ends before the `b`.
    if (p >= n || text_[p] != '\'')
        return invalid(ErrorCode::ExpectedChar, begin, std::min(p, n));
    Token t;
    t.kind = TokenKind::Char;
    t.escaped = escaped;
    t.text = text_.substr(begin + 1, p - begin - 1);
    t.begin = begin;
    t.end = p + 1;
    pos_ = p + 1;
    return t;
}

}  // namespace velmora::ron
