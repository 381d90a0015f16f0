/*
 * Classifies code points by table, converts between UTF-8 and code points, and builds validation,
 * repair, counting, positions and lower-casing on top of that. Nearly all text passes through one
 * decoder, which moves the caller's position forward even when it fails, so the loops over it
 * always end. What it skips on a failure is treated as one unit by the functions that count or
 * replace. ASCII is mostly settled by comparisons, before any table is searched.
 */
#include "velmora/base/unicode.hpp"

#include <cstdint>
#include <cstring>

#include <algorithm>
#include <span>

#include "unicode_tables.hpp"

namespace velmora::base {

namespace {

using unicode_tables::CodePointRange;

// A binary search that relies on the ranges being sorted and apart. With ranges 10-1F and 30-3F,
// 25 finds the second as the first one ending at or after it, but 30 lies above 25, so the answer
// is no.
bool in_table(std::span<const CodePointRange> table, char32_t c) {
    // First range whose end is at or after c.
    auto it = std::lower_bound(table.begin(), table.end(), c,
                               [](const CodePointRange& r, char32_t v) { return r.last < v; });
    return it != table.end() && it->first <= c;
}

bool is_continuation(unsigned char b) {
    return (b & 0xC0) == 0x80;
}

}  // namespace

std::string_view unicode_version() {
    return unicode_tables::version;
}

bool is_white_space(char32_t c) {
    if (c < 0x80) {
        // 0x09 to 0x0D are tab, line feed, vertical tab, form feed and carriage return.
        return c == ' ' || (c >= 0x09 && c <= 0x0D);
    }
    return in_table(unicode_tables::white_space, c);
}

bool is_printable(char32_t c) {
    if (c < 0x80) {
        return c >= 0x20 && c < 0x7F;
    }
    // The table lists what is not printable, so values beyond the last code point need their own
    // test or they would pass as printable.
    return c <= 0x10FFFF && !in_table(unicode_tables::not_printable, c);
}

bool is_grapheme_extend(char32_t c) {
    // The comparison spares the search for ASCII and Latin text, which lies below U+0300.
    return c >= 0x300 && in_table(unicode_tables::grapheme_extend, c);
}

bool is_alphabetic(char32_t c) {
    if (c < 0x80) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    }
    return in_table(unicode_tables::alphabetic, c);
}

bool is_numeric(char32_t c) {
    if (c < 0x80) {
        return c >= '0' && c <= '9';
    }
    return in_table(unicode_tables::numeric, c);
}

// Reads one character at `pos`, which must be below the text's size. On success `pos` ends up
// after it; on failure it passes only the bytes that began a possible sequence, at least one. E2
// 82 41 fails with `pos` moved by 2, so the 41 is read next as a letter.
std::optional<char32_t> decode_utf8(std::string_view text, std::size_t& pos) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char b0 = byte(pos);
    if (b0 < 0x80) {
        ++pos;
        return b0;
    }
    std::size_t length = 0;
    // The range of the second byte narrows for the lead bytes whose sequences
    // would otherwise be overlong, surrogates or above U+10FFFF.
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    char32_t value = 0;
    // C0 and C1 are left out because they could only begin overlong forms of ASCII.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        length = 2;
        value = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        length = 3;
        value = b0 & 0x0F;
        if (b0 == 0xE0) {
            low = 0xA0;
        } else if (b0 == 0xED) {
            high = 0x9F;
        }
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        length = 4;
        value = b0 & 0x07;
        if (b0 == 0xF0) {
            low = 0x90;
        } else if (b0 == 0xF4) {
            high = 0x8F;
        }
    } else {
        // A stray continuation byte or a byte that can begin no sequence: it is passed alone.
        ++pos;
        return std::nullopt;
    }
    std::size_t i = 1;
    for (; i < length; ++i) {
        if (pos + i >= text.size()) {
            break;
        }
        const unsigned char b = byte(pos + i);
        // Only the second byte has the narrowed range. ED A0 fails here because A0 is above 9F,
        // which keeps surrogates out.
        const bool ok = i == 1 ? (b >= low && b <= high) : is_continuation(b);
        if (!ok) {
            break;
        }
        // Each continuation byte adds six bits: E2 82 AC goes from 2 to 0x82 to 0x20AC.
        value = (value << 6) | (b & 0x3F);
    }
    pos += i;
    // The loop stopped early, at the end of the text or at a byte that does not fit.
    if (i < length) {
        return std::nullopt;
    }
    return value;
}

// Surrogates and values above U+10FFFF have no UTF-8 form, so the replacement character is written
// for them and the output stays well-formed. U+20AC falls in the three-byte case and gives E2 82
// AC.
void append_utf8(std::string& out, char32_t c) {
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
        c = replacement_character;
    }
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

std::string Utf8Error::display() const {
    if (incomplete) {
        return fmt::format("incomplete utf-8 byte sequence from index {}", index);
    }
    return fmt::format("invalid utf-8 sequence of {} bytes from index {}", length, index);
}

// Stops at the first ill-formed sequence and reports its start and the number of bytes the decoder
// passed. For 61 E2 82 that is index 1, length 2 and incomplete, so a caller reading in pieces can
// tell a cut character from a bad one.
std::expected<void, Utf8Error> validate_utf8(std::string_view text) {
    constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;
    std::size_t pos = 0;
    while (pos < text.size()) {
        // Stored texts are mostly ASCII: eight such bytes at a time.
        if (text.size() - pos >= sizeof(std::uint64_t)) {
            std::uint64_t word = 0;
            std::memcpy(&word, text.data() + pos, sizeof word);
            // The mask tests the top bit of every byte, so byte order does not matter. A word with
            // any other byte falls through to a single character, after which the word test is
            // tried again from the new position.
            if ((word & kHighBits) == 0) {
                pos += sizeof word;
                continue;
            }
        }
        const std::size_t start = pos;
        if (static_cast<unsigned char>(text[pos]) < 0x80) {
            ++pos;
        } else if (!decode_utf8(text, pos)) {
            // A lead byte whose continuation bytes all fit up to the end was
            // cut short; anything else is ill-formed where it stands.
            const unsigned char lead = static_cast<unsigned char>(text[start]);
            const bool incomplete = pos == text.size() && lead >= 0xC2 && lead <= 0xF4;
            return std::unexpected(Utf8Error{{}, start, pos - start, incomplete});
        }
    }
    return {};
}

bool is_valid_utf8(std::string_view text) {
    return validate_utf8(text).has_value();
}

std::string lossy_utf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        const std::size_t start = pos;
        // Well-formed characters are copied as they are; each failed decode yields one replacement
        // character, however many bytes it passed.
        if (decode_utf8(bytes, pos)) {
            out.append(bytes.substr(start, pos - start));
        } else {
            append_utf8(out, replacement_character);
        }
    }
    return out;
}

std::size_t char_count(std::string_view utf8) {
    std::size_t count = 0;
    std::size_t pos = 0;
    while (pos < utf8.size()) {
        // The result is not needed: a failed decode also moves `pos` and counts as one character,
        // as lossy_utf8 would write it.
        decode_utf8(utf8, pos);
        ++count;
    }
    return count;
}

void CodePoints::iterator::load(std::size_t offset) {
    // The state for the end: size 0 and valid, with the offset held to the text's size below.
    current_ = CodePoint{0, offset, 0, true};
    if (offset >= text_.size()) {
        current_.offset = text_.size();
        return;
    }
    std::size_t pos = offset;
    const std::optional<char32_t> c = decode_utf8(text_, pos);
    current_.value = c.value_or(replacement_character);
    current_.size = pos - offset;
    // Tells ill-formed bytes apart from a replacement character that really stands in the text,
    // since both give the same value.
    current_.valid = c.has_value();
}

// Columns count code points, not bytes, and an ill-formed run counts as one. An offset past the
// end is taken as the end, and one inside a character gives that character's position: in "a\né",
// offset 3 lies within é and gives column 1 of the line after the break.
TextPosition text_position(std::string_view utf8, std::size_t byte_offset) {
    TextPosition position;
    std::size_t pos = 0;
    const std::size_t end = std::min(byte_offset, utf8.size());
    while (pos < end) {
        const std::optional<char32_t> c = decode_utf8(utf8, pos);
        if (pos > end) {
            break;  // the offset lies inside this character
        }
        if (c == U'\n') {
            ++position.line;
            position.column = 1;
        } else {
            ++position.column;
        }
    }
    return position;
}

// Maps each code point by itself, without regard to its neighbours, so the result may differ in
// length from the input.
std::string to_lower(std::string_view utf8) {
    const std::span<const unicode_tables::LowerCaseMapping> table = unicode_tables::lower_case;
    std::string out;
    out.reserve(utf8.size());
    std::size_t pos = 0;
    while (pos < utf8.size()) {
        const unsigned char byte = static_cast<unsigned char>(utf8[pos]);
        if (byte < 0x80) {
            out.push_back(static_cast<char>(byte >= 'A' && byte <= 'Z' ? byte + 32 : byte));
            ++pos;
            continue;
        }
        const std::size_t start = pos;
        const std::optional<char32_t> c = decode_utf8(utf8, pos);
        auto it = c ? std::lower_bound(table.begin(), table.end(), *c,
                                       [](const unicode_tables::LowerCaseMapping& m, char32_t v) {
                                           return m.code_point < v;
                                       })
                    : table.end();
        // An ill-formed sequence was given table.end() above, so the first test keeps the empty
        // `c` from being read. Those bytes, and characters without a mapping, are copied
        // unchanged.
        if (it == table.end() || it->code_point != *c) {
            out.append(utf8.substr(start, pos - start));
            continue;
        }
        for (const char32_t lower : it->lower) {
            // A zero marks the unused places: a mapping of 0x69, 0x307, 0 appends two characters
            // and stops.
            if (lower == 0) {
                break;
            }
            append_utf8(out, lower);
        }
    }
    return out;
}

}  // namespace velmora::base
