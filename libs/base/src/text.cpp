/*
 * Trims, splits, searches and compares UTF-8 text held in string views, taking the meaning of
 * white space and word characters from the Unicode predicates. The trimming, blank test and
 * splitting rest on two scans, one forward and one backward, that move by whole characters.
 * Ill-formed bytes count as neither white space nor word characters. Views that are returned point
 * into the caller's text, which must outlive them.
 */
#include "velmora/base/text.hpp"

#include <optional>

#include "velmora/base/unicode.hpp"

namespace velmora::base {

namespace {

bool is_continuation(char b) {
    return (static_cast<unsigned char>(b) & 0xC0) == 0x80;
}

// White space of the character at `pos` and its end, when it is white space.
std::optional<std::size_t> white_space_end(std::string_view utf8, std::size_t pos) {
    if (const auto byte = static_cast<unsigned char>(utf8[pos]); byte < 0x80) {
        // ASCII needs no decoding; this runs per byte of every typed text.
        return is_white_space(byte) ? std::optional<std::size_t>(pos + 1) : std::nullopt;
    }
    // decode_utf8 moves this function's own copy of `pos` past the character, so on success `pos`
    // is already the end to return.
    const std::optional<char32_t> c = decode_utf8(utf8, pos);
    if (c && is_white_space(*c)) {
        return pos;
    }
    return std::nullopt;
}

}  // namespace

std::string_view trim_start(std::string_view utf8) {
    std::size_t begin = 0;
    while (begin < utf8.size()) {
        const std::optional<std::size_t> next = white_space_end(utf8, begin);
        if (!next) {
            break;
        }
        begin = *next;
    }
    return utf8.substr(begin);
}

std::string_view trim_end(std::string_view utf8) {
    std::size_t end = utf8.size();
    while (end > 0) {
        // Every white-space character is at most three bytes long.
        std::size_t start = end - 1;
        // Steps back over at most two continuation bytes to a possible lead byte: for E3 80 80
        // (U+3000) with end 3, start goes 2, 1, 0.
        while (start > 0 && end - start < 3 && is_continuation(utf8[start])) {
            --start;
        }
        const std::optional<std::size_t> next = white_space_end(utf8, start);
        // The white space must end exactly at `end`. In 20 80 the step back lands on the space,
        // which ends at 1 and not 2, so the stray 80 is kept and trimming stops.
        if (!next || *next != end) {
            break;
        }
        end = start;
    }
    return utf8.substr(0, end);
}

std::string_view trim(std::string_view utf8) {
    return trim_end(trim_start(utf8));
}

bool is_blank(std::string_view utf8) {
    return trim_start(utf8).empty();
}

std::size_t find_white_space(std::string_view utf8, std::size_t from) {
    std::size_t pos = from;
    while (pos < utf8.size()) {
        // Kept because decoding moves `pos` past the character, while the caller needs the index
        // where it begins.
        const std::size_t start = pos;
        if (const auto byte = static_cast<unsigned char>(utf8[pos]); byte < 0x80) {
            if (is_white_space(byte)) {
                return start;
            }
            ++pos;
            continue;
        }
        const std::optional<char32_t> c = decode_utf8(utf8, pos);
        if (c && is_white_space(*c)) {
            return start;
        }
    }
    return std::string_view::npos;
}

std::vector<std::string_view> split_white_space(std::string_view utf8) {
    std::vector<std::string_view> words;
    std::size_t pos = 0;
    while (pos < utf8.size()) {
        const std::string_view rest = trim_start(utf8.substr(pos));
        if (rest.empty()) {
            break;
        }
        // `rest` is a suffix of the text, so the difference in size is its offset: for two spaces
        // and then "ab c", 6 - 4 gives 2. It starts with a character that is not white space, so
        // no empty word is ever added.
        pos = utf8.size() - rest.size();
        const std::size_t end = find_white_space(utf8, pos);
        const std::size_t stop = end == std::string_view::npos ? utf8.size() : end;
        words.push_back(utf8.substr(pos, stop - pos));
        pos = stop;
    }
    return words;
}

std::string to_ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        c = ascii_lower(c);
    }
    return out;
}

std::string to_ascii_upper(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        c = ascii_upper(c);
    }
    return out;
}

bool equals_ignore_ascii_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (ascii_lower(a[i]) != ascii_lower(b[i])) {
            return false;
        }
    }
    return true;
}

bool is_word_char(char32_t c) {
    return c == U'_' || is_alphabetic(c) || is_numeric(c);
}

std::size_t word_prefix_size(std::string_view utf8) {
    std::size_t pos = 0;
    while (pos < utf8.size()) {
        // A trial position: `pos` follows only once the character is accepted, so the result
        // excludes the rejected one and falls on a character boundary.
        std::size_t next = pos;
        const std::optional<char32_t> c = decode_utf8(utf8, next);
        if (!c || !is_word_char(*c)) {
            break;
        }
        pos = next;
    }
    return pos;
}

}  // namespace velmora::base
