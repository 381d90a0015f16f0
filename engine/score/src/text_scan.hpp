#pragma once

// Scanning of label lines. Label text is almost all ASCII, so ASCII bytes are
// classified inline; every other character goes through the base library's
// decoder and Unicode tables, with the same results as its text helpers.

#include <cstddef>
#include <string_view>

#include "velmora/base/text.hpp"
#include "velmora/base/unicode.hpp"

namespace quorvantel::score::detail {

// Stands for ill-formed bytes, which are neither white space nor word
// characters.
inline constexpr char32_t kIllFormed = 0xFFFFFFFF;

// The character at `pos`, advancing past it. (A plain value rather than an
// optional keeps this loop free of partial stores and wide reloads.)
inline char32_t next_char(std::string_view text, std::size_t& pos) {
    const auto byte = static_cast<unsigned char>(text[pos]);
    if (byte < 0x80) {
        ++pos;
        return byte;
    }
    return velmora::base::decode_utf8(text, pos).value_or(kIllFormed);
}

inline bool is_white_space(char32_t c) {
    if (c < 0x80) {
        return c == ' ' || (c >= '\t' && c <= '\r');
    }
    return c != kIllFormed && velmora::base::is_white_space(c);
}

inline bool is_word_char(char32_t c) {
    if (c < 0x80) {
        return c == '_' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') ||
               (c >= 'A' && c <= 'Z');
    }
    return c != kIllFormed && velmora::base::is_word_char(c);
}

// Offset of the first white-space character at or after `pos`, or npos.
inline std::size_t find_white_space(std::string_view text, std::size_t pos) {
    while (pos < text.size()) {
        const std::size_t here = pos;
        if (is_white_space(next_char(text, pos))) {
            return here;
        }
    }
    return std::string_view::npos;
}

// Offset of the first character at or after `pos` that is not white space.
inline std::size_t skip_white_space(std::string_view text, std::size_t pos) {
    while (pos < text.size()) {
        std::size_t next = pos;
        if (!is_white_space(next_char(text, next))) {
            return pos;
        }
        pos = next;
    }
    return text.size();
}

// Byte length of the leading run of word characters.
inline std::size_t word_prefix_size(std::string_view text) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t next = pos;
        if (!is_word_char(next_char(text, next))) {
            break;
        }
        pos = next;
    }
    return pos;
}

// Byte length of the leading run of word characters when it is non-empty
// and directly followed by `delimiter`, else 0.
inline std::size_t word_size_before(std::string_view text, char32_t delimiter) {
    const std::size_t size = word_prefix_size(text);
    if (size == 0 || size == text.size()) {
        return 0;
    }
    std::size_t pos = size;
    return next_char(text, pos) == delimiter ? size : 0;
}

// Trims white space at both ends; ASCII ends are decided here, anything else
// by the base library's trimming.
inline std::string_view trim(std::string_view text) {
    text.remove_prefix(skip_white_space(text, 0));
    while (!text.empty()) {
        const auto last = static_cast<unsigned char>(text.back());
        if (last >= 0x80) {
            return velmora::base::trim_end(text);
        }
        if (!is_white_space(last)) {
            break;
        }
        text.remove_suffix(1);
    }
    return text;
}

}  // namespace quorvantel::score::detail
