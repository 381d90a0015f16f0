#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "velmora/ron/error.hpp"

namespace velmora::ron {

enum class TokenKind : std::uint8_t {
    End,         // end of the text
    Invalid,     // a lexing failure; see Lexer::error()
    Identifier,  // `text` is the name (without the `r#` of a raw identifier)
    Number,      // `text` is the literal as written, sign included
    String,      // `text` is the body between the quotes, undecoded
    ByteString,  // b"..." or br#"..."#; `text` is the body
    Char,        // `text` is the body between the single quotes, undecoded
    LParen,      // (
    RParen,      // )
    LBracket,    // [
    RBracket,    // ]
    LBrace,      // {
    RBrace,      // }
    Colon,       // :
    Comma,       // ,
    Hash,        // #
    Bang,        // !
};

struct Token {
    TokenKind kind = TokenKind::End;
    // Raw literals (r"...", br"...") hold no escapes; `escaped` says whether
    // a cooked literal's body contains a backslash.
    bool escaped = false;
    bool raw = false;  // raw identifier or raw string
    std::string_view text;
    std::size_t begin = 0;  // byte offsets of the whole token
    std::size_t end = 0;

    bool is(TokenKind k) const { return kind == k; }
    bool is_identifier(std::string_view name) const {
        return kind == TokenKind::Identifier && !raw && text == name;
    }
};

// Splits RON text into tokens, skipping white space (the Unicode White_Space
// characters) and comments (`//` to the end of the line, `/* */` nesting).
// The text must be valid UTF-8 (the reader checks it first). Offsets are
// bytes; `position` turns one into a line and a character column.
class Lexer {
  public:
    explicit Lexer(std::string_view text) : text_(text) {}

    std::string_view text() const { return text_; }

    // The next token without consuming it.
    const Token& peek() {
        if (!has_peeked_) {
            peeked_ = lex();
            has_peeked_ = true;
        }
        return peeked_;
    }
    Token next() {
        peek();
        has_peeked_ = false;
        return peeked_;
    }
    // Consumes the token `peek` answered.
    void skip() { has_peeked_ = false; }
    // Goes on from `offset`, which must end a token or the text, dropping a
    // peeked token (for readers that scan a stretch of the text themselves).
    void seek(std::size_t offset) {
        pos_ = offset;
        has_peeked_ = false;
    }

    // Offset just past the last consumed token (or where lexing stopped).
    std::size_t offset() const { return has_peeked_ ? peeked_.begin : pos_; }

    // After an Invalid token: what failed, and where.
    ErrorCode error_code() const { return error_code_; }
    std::size_t error_begin() const { return error_begin_; }
    std::size_t error_end() const { return error_end_; }
    char32_t error_char() const { return error_char_; }

    Position position(std::size_t offset) const;

  private:
    Token lex();
    bool skip_trivia();  // false on an unclosed block comment
    Token invalid(ErrorCode code, std::size_t begin, std::size_t end, char32_t c = 0);
    Token lex_number(std::size_t begin);
    Token lex_identifier(std::size_t begin, std::size_t name_begin, bool raw);
    Token lex_cooked(std::size_t begin, std::size_t body_begin, TokenKind kind);
    Token lex_raw(std::size_t begin, std::size_t hashes_begin, TokenKind kind);
    Token lex_char(std::size_t begin);

    std::string_view text_;
    std::size_t pos_ = 0;
    Token peeked_;
    bool has_peeked_ = false;
    ErrorCode error_code_ = ErrorCode::Eof;
    std::size_t error_begin_ = 0;
    std::size_t error_end_ = 0;
    char32_t error_char_ = 0;
};

// Decodes the body of a cooked string literal into `out` (appending).
// Returns the offset of the first bad escape relative to `body` on failure.
struct EscapeFailure {
    std::size_t offset;
    std::size_t length;
};
std::expected<void, EscapeFailure> decode_string_body(std::string_view body, std::string& out);
// Byte strings: \xHH may give any byte.
std::expected<void, EscapeFailure> decode_byte_string_body(std::string_view body, std::string& out);
// A char literal's body: exactly one character after unescaping.
std::expected<char32_t, EscapeFailure> decode_char_body(std::string_view body);

bool is_identifier_start(char c);
bool is_identifier_char(char c);

}  // namespace velmora::ron
