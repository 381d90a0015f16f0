#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::base {

// White space below is the Unicode White_Space property (U+00A0, U+3000 and
// the other Unicode spaces included, U+FEFF and U+200B not). `trim` is in
// unicode.hpp.
std::string_view trim_start(std::string_view utf8);
std::string_view trim_end(std::string_view utf8);

// True when nothing but white space remains (the empty text included).
bool is_blank(std::string_view utf8);

// The words of a text: the non-empty pieces between white-space characters,
// in order.
std::vector<std::string_view> split_white_space(std::string_view utf8);

// Byte offset of the first white-space character at or after `from`, or npos.
std::size_t find_white_space(std::string_view utf8, std::size_t from = 0);

// ASCII-only case changes: A-Z and a-z change, every other byte stays.
constexpr char ascii_lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
}
constexpr char ascii_upper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
}
std::string to_ascii_lower(std::string_view text);
std::string to_ascii_upper(std::string_view text);
bool equals_ignore_ascii_case(std::string_view a, std::string_view b);

// Word characters: "_" and every character that is Alphabetic or of the
// general categories Nd, Nl and No.
bool is_word_char(char32_t c);

// Byte length of the leading run of word characters (0 when the text does not
// begin with one). Ill-formed UTF-8 ends the run.
std::size_t word_prefix_size(std::string_view utf8);

}  // namespace velmora::base
