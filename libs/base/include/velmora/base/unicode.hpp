#pragma once

#include <cstddef>
#include <expected>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>

#include "velmora/base/error.hpp"

namespace velmora::base {

// The Unicode version of the property tables ("15.0.0").
std::string_view unicode_version();

// Character properties from the generated Unicode tables.
bool is_white_space(char32_t c);
bool is_printable(char32_t c);  // not Cc Cf Cs Co Cn Zl Zp Zs, except U+0020
bool is_grapheme_extend(char32_t c);
bool is_alphabetic(char32_t c);
bool is_numeric(char32_t c);  // Nd, Nl, No

inline constexpr char32_t replacement_character = U'\uFFFD';

// Decodes one UTF-8 scalar at `pos` (which must be below text.size());
// advances `pos`. nullopt on invalid input;
// `pos` then advances past the ill-formed subsequence (the longest prefix of a
// well-formed sequence, at least one byte), so that a lossy decoder writes one
// U+FFFD for it.
std::optional<char32_t> decode_utf8(std::string_view text, std::size_t& pos);
// Appends the UTF-8 form of `c`; surrogates and values above U+10FFFF are
// written as U+FFFD.
void append_utf8(std::string& out, char32_t c);
bool is_valid_utf8(std::string_view text);

// The first ill-formed sequence of a text: its byte index and the length of
// the ill-formed subsequence decode_utf8 skips there. `incomplete` when the
// text ends inside an otherwise well-formed sequence.
struct Utf8Error : ErrorTag {
    std::size_t index = 0;
    std::size_t length = 0;
    bool incomplete = false;

    // "invalid utf-8 sequence of {length} bytes from index {index}", or
    // "incomplete utf-8 byte sequence from index {index}".
    std::string display() const;
    bool operator==(const Utf8Error&) const = default;
};
[[nodiscard]] std::expected<void, Utf8Error> validate_utf8(std::string_view text);
std::string lossy_utf8(std::string_view bytes);  // invalid sequences become U+FFFD
std::size_t char_count(std::string_view utf8);   // lossy: each U+FFFD counts once

// One code point of a text with its place in the bytes. Ill-formed bytes come
// out as U+FFFD with `valid` false.
struct CodePoint {
    char32_t value = 0;
    std::size_t offset = 0;  // byte offset of the first byte
    std::size_t size = 0;    // bytes taken
    bool valid = true;

    friend bool operator==(const CodePoint&, const CodePoint&) = default;
};

// Forward range over the code points of a UTF-8 text:
//     for (CodePoint cp : code_points(text)) ...
class CodePoints {
  public:
    class iterator {
      public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = CodePoint;
        using difference_type = std::ptrdiff_t;
        using pointer = const CodePoint*;
        using reference = const CodePoint&;

        iterator() = default;
        iterator(std::string_view text, std::size_t offset) : text_(text) { load(offset); }

        reference operator*() const { return current_; }
        pointer operator->() const { return &current_; }
        iterator& operator++() {
            load(current_.offset + current_.size);
            return *this;
        }
        iterator operator++(int) {
            iterator before = *this;
            ++*this;
            return before;
        }
        friend bool operator==(const iterator& a, const iterator& b) {
            return a.current_.offset == b.current_.offset;
        }

      private:
        void load(std::size_t offset);

        std::string_view text_;
        CodePoint current_;
    };

    explicit CodePoints(std::string_view text) : text_(text) {}
    iterator begin() const { return iterator(text_, 0); }
    iterator end() const { return iterator(text_, text_.size()); }

  private:
    std::string_view text_;
};

inline CodePoints code_points(std::string_view utf8) {
    return CodePoints(utf8);
}

// Line and column of a byte offset, both counted from 1. Lines end at line
// feeds; columns count characters (a carriage return is one character, an
// ill-formed subsequence one U+FFFD). An offset inside a character counts as
// that character's column.
struct TextPosition {
    std::size_t line = 1;
    std::size_t column = 1;

    friend bool operator==(const TextPosition&, const TextPosition&) = default;
};
TextPosition text_position(std::string_view utf8, std::size_t byte_offset);

// Trims White_Space characters (U+00A0 and U+3000 included) at both ends.
std::string_view trim(std::string_view utf8);

// Full lower case, the same everywhere: each character's simple lower-case
// mapping, or its unconditional special one where that differs ("İ" becomes
// "i" and U+0307). Mappings that depend on the language or on neighbouring
// characters are not made, so "Σ" is always "σ". Ill-formed bytes are copied
// unchanged, so two different texts never meet by losing them.
std::string to_lower(std::string_view utf8);

}  // namespace velmora::base
