#pragma once

#include <cstddef>
#include <string_view>

namespace velmora::toml::detail {

// toml++ (3.3 and 3.4 alike) reaches undefined behaviour when it asks whether
// a code point from U+FE9A to U+FEFE is white space: its generated table has
// no answer for them and falls into __builtin_unreachable. Texts holding one
// are refused before toml++ sees them.
inline constexpr char32_t first_unreadable_code_point = U'\uFE9A';
inline constexpr char32_t last_unreadable_code_point = U'\uFEFE';

struct UnreadableCodePoint {
    std::size_t offset = 0;  // of its first byte
    char32_t code_point = 0;
};

// The first such code point in the UTF-8 text, or an offset of npos.
UnreadableCodePoint find_unreadable_code_point(std::string_view text);

}  // namespace velmora::toml::detail
