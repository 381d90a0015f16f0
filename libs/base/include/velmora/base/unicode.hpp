#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace velmora::base {

// Character properties from the generated Unicode tables.
bool is_white_space(char32_t c);
bool is_printable(char32_t c);  // not Cc Cf Cs Co Cn Zl Zp Zs, except U+0020
bool is_grapheme_extend(char32_t c);
bool is_alphabetic(char32_t c);
bool is_numeric(char32_t c);  // Nd, Nl, No

// Decodes one UTF-8 scalar at `pos`; advances `pos`. nullopt on invalid input
// (pos then advances past the offending byte).
std::optional<char32_t> decode_utf8(std::string_view text, std::size_t& pos);
void append_utf8(std::string& out, char32_t c);
bool is_valid_utf8(std::string_view text);
std::string lossy_utf8(std::string_view bytes);  // invalid sequences become U+FFFD
std::size_t char_count(std::string_view utf8);

// Trims White_Space characters (U+00A0 and U+3000 included) at both ends.
std::string_view trim(std::string_view utf8);

}  // namespace velmora::base
