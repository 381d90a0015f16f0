/*
 * Scans JSON text by moving one byte offset through a view. The caller peeks first, which skips
 * white space and shows the next byte, and then picks the scanner for that byte; the scanners
 * themselves skip no white space. On success a scanner leaves the offset just past its token,
 * while a failure carries an error with line and column. Brackets and punctuation are consumed by
 * the caller, who also pairs the calls that count nesting depth.
 */
#pragma once

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <expected>
#include <string>
#include <string_view>
#include <system_error>

#include "velmora/base/unicode.hpp"
#include "velmora/json/error.hpp"
#include "velmora/json/parse.hpp"
#include "velmora/json/value.hpp"

// The token scanner shared by the value parser and the text decoder.
namespace velmora::json::detail {

inline constexpr std::string_view eof_value = "EOF while parsing a value";
inline constexpr std::string_view eof_list = "EOF while parsing a list";
inline constexpr std::string_view eof_object = "EOF while parsing an object";
inline constexpr std::string_view eof_string = "EOF while parsing a string";

// `kind` tells which of `u`, `i` and `f` holds the number; the other two stay zero. `text` views
// the literal in the source, so it is good only as long as that text.
struct NumberToken {
    enum class Kind : std::uint8_t { UInt, Int, Float };
    Kind kind = Kind::UInt;
    std::uint64_t u = 0;
    std::int64_t i = 0;
    double f = 0.0;
    std::string_view text;
};

class Lexer {
  public:
    explicit Lexer(std::string_view text) : text_(text) {}

    std::string_view text() const { return text_; }
    std::size_t pos() const { return pos_; }
    // Lets a fresh lexer start in the middle of a text and still report places relative to the
    // whole text.
    void set_pos(std::size_t p) { pos_ = p; }
    // Moves one byte with no check, so call it only after peek has shown a byte there.
    void bump() { ++pos_; }

    // Line and column are worked out here, on failure only, by scanning the text from its start;
    // successful parsing does not track them.
    Error error_at(std::size_t offset, std::string_view message) const {
        return Error{std::string(message), position_at(text_, offset)};
    }

    // Skips JSON white space; answers the next byte, or -1 at the end.
    int peek() {
        while (pos_ < text_.size()) {
            const char c = text_[pos_];
            if (c == ' ' || c == '\n' || c == '\t' || c == '\r') {
                ++pos_;
            } else {
                // The cast keeps bytes from 0x80 up positive, so none of them can be mistaken for
                // the -1 that means the end.
                return static_cast<unsigned char>(c);
            }
        }
        return -1;
    }

    // Counts an opening bracket at the current place against the limit.
    std::expected<void, Error> enter() {
        // The bracket that would bring the depth to the limit is refused: with a limit of 4, three
        // nested containers pass and the fourth fails. Call this before bump, so that the error
        // points at the bracket.
        if (depth_ + 1 >= depth_limit) {
            return std::unexpected(error_at(pos_, "recursion limit exceeded"));
        }
        ++depth_;
        return {};
    }
    // Has no check of its own: call it once for each successful enter, when the closing bracket is
    // consumed.
    void leave() { --depth_; }
    std::size_t depth() const { return depth_; }

    // One of true, false, null, at the current place.
    std::expected<void, Error> literal(std::string_view word) {
        // What follows the word is not looked at: in "nullx" the word is accepted and the x is
        // left for the caller to refuse.
        for (char c : word) {
            if (pos_ >= text_.size()) {
                return std::unexpected(error_at(pos_, eof_value));
            }
            if (text_[pos_] != c) {
                return std::unexpected(error_at(pos_, "expected ident"));
            }
            ++pos_;
        }
        return {};
    }

    // A string at the current place (the opening quote). The answer views the
    // text itself when the string holds no escape, else `scratch`.
    std::expected<std::string_view, Error> string(std::string& scratch) {
        ++pos_;  // opening quote
        const std::size_t start = pos_;
        std::size_t run = start;  // the stretch not yet copied to `scratch`
        bool escaped = false;
        for (;;) {
            // Plain ASCII is passed over without copying; the loop stops only at bytes that need a
            // decision.
            while (pos_ < text_.size()) {
                const auto b = static_cast<unsigned char>(text_[pos_]);
                if (b == '"' || b == '\\' || b < 0x20 || b >= 0x80) {
                    break;
                }
                ++pos_;
            }
            if (pos_ >= text_.size()) {
                return std::unexpected(error_at(pos_, eof_string));
            }
            const auto b = static_cast<unsigned char>(text_[pos_]);
            if (b == '"') {
                std::string_view out;
                // Add the stretch after the last escape. For a\tbc the buffer holds "a" and a tab
                // by now, and "bc" is appended here.
                if (escaped) {
                    scratch.append(text_.substr(run, pos_ - run));
                    out = scratch;
                } else {
                    out = text_.substr(start, pos_ - start);
                }
                ++pos_;
                return out;
            }
            if (b < 0x20) {
                return std::unexpected(error_at(
                    pos_, "control character (\\u0000-\\u001F) found while parsing a string"));
            }
            if (b >= 0x80) {
                // Keep the start of the sequence for the error, as decode_utf8 works on pos_
                // itself. After a success pos_ is past the sequence, so the loop just goes on.
                const std::size_t at = pos_;
                if (!base::decode_utf8(text_, pos_)) {
                    return std::unexpected(error_at(at, "invalid unicode code point"));
                }
                continue;
            }
            // A backslash: from here on the string is built in `scratch`.
            if (!escaped) {
                escaped = true;
                // assign, not append: this drops whatever an earlier string left in the buffer.
                scratch.assign(text_.substr(start, pos_ - start));
            } else {
                scratch.append(text_.substr(run, pos_ - run));
            }
            if (std::expected<void, Error> r = escape(scratch); !r) {
                return std::unexpected(std::move(r.error()));
            }
            // The next stretch begins after the escape, whose decoded form is already in the
            // buffer.
            run = pos_;
        }
    }

    // A number at the current place ('-' or a digit).
    std::expected<NumberToken, Error> number() {
        const std::size_t start = pos_;
        const bool negative = text_[pos_] == '-';
        if (negative) {
            ++pos_;
        }
        if (pos_ >= text_.size()) {
            return std::unexpected(error_at(pos_, eof_value));
        }
        std::uint64_t magnitude = 0;
        bool overflow = false;
        bool is_float = false;
        if (text_[pos_] == '0') {
            ++pos_;
            // A zero may not be followed by another digit: 01 fails at the 1.
            if (pos_ < text_.size() && is_digit(text_[pos_])) {
                return std::unexpected(error_at(pos_, "invalid number"));
            }
        } else if (is_digit(text_[pos_])) {
            while (pos_ < text_.size() && is_digit(text_[pos_])) {
                const auto digit = static_cast<std::uint64_t>(text_[pos_] - '0');
                // Tests magnitude * 10 + digit against the maximum without computing it. For
                // 18446744073709551615 the last digit 5 still fits; a 6 there sets `overflow`. The
                // flag is not cleared again, so the magnitude is ignored from then on while the
                // scan goes on to the end of the digits.
                if (magnitude > (UINT64_MAX - digit) / 10) {
                    overflow = true;
                } else {
                    magnitude = magnitude * 10 + digit;
                }
                ++pos_;
            }
        } else {
            return std::unexpected(error_at(pos_, "invalid number"));
        }
        if (pos_ < text_.size() && text_[pos_] == '.') {
            is_float = true;
            ++pos_;
            if (std::expected<void, Error> r = digits(); !r) {
                return std::unexpected(std::move(r.error()));
            }
        }
        if (pos_ < text_.size() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
            is_float = true;
            ++pos_;
            if (pos_ < text_.size() && (text_[pos_] == '+' || text_[pos_] == '-')) {
                ++pos_;
            }
            if (std::expected<void, Error> r = digits(); !r) {
                return std::unexpected(std::move(r.error()));
            }
        }
        NumberToken t;
        t.text = text_.substr(start, pos_ - start);
        if (!is_float && !overflow) {
            if (!negative) {
                t.kind = NumberToken::Kind::UInt;
                t.u = magnitude;
                return t;
            }
            // 2^63 itself is allowed, since the i64 minimum is -2^63. Negating in unsigned
            // arithmetic avoids signed overflow: for -5, 0 - 5 wraps to 2^64 - 5, which converts
            // to -5.
            if (magnitude != 0 && magnitude <= (std::uint64_t{1} << 63)) {
                t.kind = NumberToken::Kind::Int;
                t.i = static_cast<std::int64_t>(0 - magnitude);
                return t;
            }
            // "-0" and integers below the i64 range are floats.
        }
        t.kind = NumberToken::Kind::Float;
        const char* first = t.text.data();
        const char* last = first + t.text.size();
        const std::from_chars_result r = std::from_chars(first, last, t.f);
        // The same code covers both ends of the range: 1e999 is refused, while 1e-999 becomes a
        // zero that keeps its sign. The error points at the literal's last character.
        if (r.ec == std::errc::result_out_of_range) {
            if (!underflows(t.text)) {
                return std::unexpected(error_at(pos_ - 1, "number out of range"));
            }
            t.f = negative ? -0.0 : 0.0;
        }
        return t;
    }

  private:
    static bool is_digit(char c) { return c >= '0' && c <= '9'; }

    // At least one digit is required, so "1." and "1e" followed by the end both fail.
    std::expected<void, Error> digits() {
        if (pos_ >= text_.size()) {
            return std::unexpected(error_at(pos_, eof_value));
        }
        if (!is_digit(text_[pos_])) {
            return std::unexpected(error_at(pos_, "invalid number"));
        }
        while (pos_ < text_.size() && is_digit(text_[pos_])) {
            ++pos_;
        }
        return {};
    }

    // Whether a float literal that fell outside the double range is tiny
    // (rounds to zero) rather than huge: the decimal exponent of its first
    // significant digit is negative.
    static bool underflows(std::string_view literal) {
        std::size_t i = literal[0] == '-' ? 1 : 0;
        long long first_digit_exponent = 0;
        bool found = false;
        long long int_digits = 0;
        for (; i < literal.size() && is_digit(literal[i]); ++i) {
            if (!found && literal[i] != '0') {
                found = true;
            }
            if (found) {
                ++int_digits;
            }
        }
        if (found) {
            first_digit_exponent = int_digits - 1;
        }
        if (i < literal.size() && literal[i] == '.') {
            ++i;
            long long k = 0;
            for (; i < literal.size() && is_digit(literal[i]); ++i) {
                ++k;
                if (!found && literal[i] != '0') {
                    found = true;
                    first_digit_exponent = -k;
                }
            }
        }
        long long exponent = 0;
        if (i < literal.size() && (literal[i] == 'e' || literal[i] == 'E')) {
            ++i;
            bool neg = false;
            if (literal[i] == '+' || literal[i] == '-') {
                neg = literal[i] == '-';
                ++i;
            }
            for (; i < literal.size(); ++i) {
                // Stops growing at a thousand million, so a very long exponent cannot overflow;
                // its sign still decides the answer.
                if (exponent < 1'000'000'000LL) {
                    exponent = exponent * 10 + (literal[i] - '0');
                }
            }
            if (neg) {
                exponent = -exponent;
            }
        }
        return !found || first_digit_exponent + exponent < 0;
    }

    static int hex_value(char c) {
        if (c >= '0' && c <= '9') {
            return c - '0';
        }
        if (c >= 'a' && c <= 'f') {
            return c - 'a' + 10;
        }
        if (c >= 'A' && c <= 'F') {
            return c - 'A' + 10;
        }
        return -1;
    }

    // Four hex digits after "\u".
    std::expected<std::uint32_t, Error> hex4() {
        std::uint32_t v = 0;
        for (int k = 0; k < 4; ++k) {
            if (pos_ >= text_.size()) {
                return std::unexpected(error_at(pos_, eof_string));
            }
            const int h = hex_value(text_[pos_]);
            if (h < 0) {
                return std::unexpected(error_at(pos_, "invalid escape"));
            }
            v = v * 16 + static_cast<std::uint32_t>(h);
            ++pos_;
        }
        return v;
    }

    // One escape at the current place (the backslash), appended to `out`.
    std::expected<void, Error> escape(std::string& out) {
        ++pos_;
        if (pos_ >= text_.size()) {
            return std::unexpected(error_at(pos_, eof_string));
        }
        const char c = text_[pos_];
        switch (c) {
            case '"':
                out.push_back('"');
                break;
            case '\\':
                out.push_back('\\');
                break;
            case '/':
                out.push_back('/');
                break;
            case 'b':
                out.push_back('\b');
                break;
            case 'f':
                out.push_back('\f');
                break;
            case 'n':
                out.push_back('\n');
                break;
            case 'r':
                out.push_back('\r');
                break;
            case 't':
                out.push_back('\t');
                break;
            case 'u': {
                ++pos_;
                // Surrogate errors point at the first hex digit of the first escape, even when the
                // second one is at fault.
                const std::size_t at = pos_;
                std::expected<std::uint32_t, Error> first = hex4();
                if (!first) {
                    return std::unexpected(std::move(first.error()));
                }
                std::uint32_t cp = *first;
                if (cp >= 0xDC00 && cp <= 0xDFFF) {
                    return std::unexpected(error_at(at, "lone trailing surrogate in hex escape"));
                }
                if (cp >= 0xD800 && cp <= 0xDBFF) {
                    if (pos_ + 1 >= text_.size() || text_[pos_] != '\\' || text_[pos_ + 1] != 'u') {
                        return std::unexpected(
                            error_at(at, "lone leading surrogate in hex escape"));
                    }
                    pos_ += 2;
                    std::expected<std::uint32_t, Error> second = hex4();
                    if (!second) {
                        return std::unexpected(std::move(second.error()));
                    }
                    if (*second < 0xDC00 || *second > 0xDFFF) {
                        return std::unexpected(
                            error_at(at, "lone leading surrogate in hex escape"));
                    }
                    // Each half carries ten bits: D83D and DE00 give 0x10000 + 0xF400 + 0x200 =
                    // 0x1F600.
                    cp = 0x10000 + ((cp - 0xD800) << 10) + (*second - 0xDC00);
                }
                base::append_utf8(out, static_cast<char32_t>(cp));
                // hex4 has already moved past the digits, so this case must not reach the ++pos_
                // below, which is for one-letter escapes.
                return {};
            }
            default:
                return std::unexpected(error_at(pos_, "invalid escape"));
        }
        ++pos_;
        return {};
    }

    // Not owned: the text must outlive the lexer, and the views it hands out as well.
    std::string_view text_;
    std::size_t pos_ = 0;
    // Containers now open, changed only by enter and leave.
    std::size_t depth_ = 0;
};

// One value of any kind at the lexer's place (parse.cpp).
std::expected<Value, Error> read_value(Lexer& lex, Objects objects, std::string& scratch);
// Refuses texts above the size cap.
std::expected<void, Error> check_size(std::string_view text, const ParseOptions& options);

}  // namespace velmora::json::detail
