#include "velmora/base/escape.hpp"

#include <array>
#include <bit>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <optional>

#include "velmora/base/unicode.hpp"

namespace velmora::base {

namespace {

// "\u{...}" with the code point in lowercase hex without leading zeros.
void append_braced_escape(std::string& out, char32_t c) {
    std::array<char, 8> buf{};
    const auto result =
        std::to_chars(buf.data(), buf.data() + buf.size(), static_cast<std::uint32_t>(c), 16);
    out.append("\\u{");
    out.append(buf.data(), result.ptr);
    out.push_back('}');
}

// The two-character escapes that every text form here shares.
std::string_view common_escape(unsigned char b) {
    switch (b) {
        case '"':
            return "\\\"";
        case '\\':
            return "\\\\";
        case '\t':
            return "\\t";
        case '\n':
            return "\\n";
        case '\r':
            return "\\r";
        default:
            return {};
    }
}

// The common escapes plus NUL as "\0" (RON strings and byte strings).
std::string_view ron_escape(unsigned char b) {
    return b == '\0' ? std::string_view("\\0") : common_escape(b);
}

// The common escapes plus backspace and form feed (JSON and TOML).
std::string_view c_escape(unsigned char b) {
    switch (b) {
        case '\b':
            return "\\b";
        case '\f':
            return "\\f";
        default:
            return common_escape(b);
    }
}

// Walks the UTF-8 text: `ascii(out, byte)` handles each ASCII byte and
// `other(out, c, bytes)` each other character, with its UTF-8 bytes.
// Ill-formed subsequences reach `other` as U+FFFD.
template <typename Ascii, typename Other>
void walk(std::string& out, std::string_view utf8, Ascii ascii, Other other) {
    static constexpr std::string_view replacement = "\xEF\xBF\xBD";
    std::size_t pos = 0;
    while (pos < utf8.size()) {
        const auto b = static_cast<unsigned char>(utf8[pos]);
        if (b < 0x80) {
            ascii(out, static_cast<char>(b));
            ++pos;
            continue;
        }
        const std::size_t start = pos;
        const std::optional<char32_t> c = decode_utf8(utf8, pos);
        if (c) {
            other(out, *c, utf8.substr(start, pos - start));
        } else {
            other(out, replacement_character, replacement);
        }
    }
}

// Whether a byte stands for itself inside a RON string: printable ASCII
// other than the quotes and the backslash.
bool is_plain_ron_byte(unsigned char b) {
    return b >= 0x20 && b < 0x7F && b != '"' && b != '\'' && b != '\\';
}

}  // namespace

void append_ron_string(std::string& out, std::string_view utf8) {
    std::size_t plain = 0;
    while (plain < utf8.size() && is_plain_ron_byte(static_cast<unsigned char>(utf8[plain])))
        ++plain;
    out.reserve(out.size() + utf8.size() + 2);
    out.push_back('"');
    out.append(utf8.data(), plain);
    utf8.remove_prefix(plain);
    walk(
        out, utf8,
        [](std::string& o, char b) {
            if (b == '\'') {
                o.append("\\'");
                return;
            }
            if (const auto esc = ron_escape(static_cast<unsigned char>(b)); !esc.empty()) {
                o.append(esc);
                return;
            }
            if (b < 0x20 || b == 0x7F) {
                append_braced_escape(o, static_cast<char32_t>(b));
            } else {
                o.push_back(b);
            }
        },
        [](std::string& o, char32_t c, std::string_view bytes) {
            if (!is_printable(c) || is_grapheme_extend(c)) {
                append_braced_escape(o, c);
            } else {
                o.append(bytes);
            }
        });
    out.push_back('"');
}

std::string ron_string(std::string_view utf8) {
    std::string out;
    append_ron_string(out, utf8);
    return out;
}

void append_ron_byte_string(std::string& out, std::string_view bytes) {
    static constexpr char hex[] = "0123456789ABCDEF";
    out.reserve(out.size() + bytes.size() + 3);
    out.append("b\"");
    for (const char ch : bytes) {
        const auto b = static_cast<unsigned char>(ch);
        if (const auto esc = ron_escape(b); !esc.empty()) {
            out.append(esc);
            continue;
        }
        if (b >= 0x20 && b < 0x7F) {
            out.push_back(ch);
        } else {
            out.append("\\x");
            out.push_back(hex[b >> 4]);
            out.push_back(hex[b & 0xF]);
        }
    }
    out.push_back('"');
}

namespace {

// Whether any byte of the eight in `word` needs attention in a JSON string:
// a control character, a quote, a backslash or a byte of a non-ASCII
// character. Exact for the word as a whole (bit tricks that test all eight
// bytes at once).
bool needs_json_attention(std::uint64_t word) {
    constexpr std::uint64_t ones = 0x0101010101010101ULL;
    constexpr std::uint64_t highs = 0x8080808080808080ULL;
    const auto has_zero = [](std::uint64_t v) { return (v - ones) & ~v & highs; };
    const std::uint64_t below_space = (word - ones * 0x20) & ~word & highs;
    return ((below_space | has_zero(word ^ (ones * '"')) | has_zero(word ^ (ones * '\\')) |
             (word & highs)) != 0);
}

std::uint64_t load_word(const char* p) {
    std::uint64_t word = 0;
    std::memcpy(&word, p, sizeof word);
    return word;
}

// The `size` (below eight) bytes at `p` as the low bytes of a word, the rest
// spaces, which need no attention. Two overlapping loads of half the width
// cover any size; a byte both cover is ORed with itself.
std::uint64_t load_short_word(const char* p, std::size_t size) {
    constexpr std::uint64_t spaces = 0x2020202020202020ULL;
    std::uint64_t word = 0;
    if (size >= 4) {
        std::uint32_t low = 0;
        std::uint32_t high = 0;
        std::memcpy(&low, p, sizeof low);
        std::memcpy(&high, p + size - 4, sizeof high);
        word = low | (std::uint64_t{high} << (8 * (size - 4)));
    } else if (size >= 2) {
        std::uint16_t low = 0;
        std::uint16_t high = 0;
        std::memcpy(&low, p, sizeof low);
        std::memcpy(&high, p + size - 2, sizeof high);
        word = low | (std::uint64_t{high} << (8 * (size - 2)));
    } else if (size == 1) {
        word = static_cast<unsigned char>(*p);
    }
    return word | (spaces & (~std::uint64_t{0} << (8 * size)));
}

}  // namespace

char* write_json_string(char* out, std::string_view utf8) {
    static constexpr char hex[] = "0123456789abcdef";
    static constexpr std::string_view replacement = "\xEF\xBF\xBD";
    const char* const data = utf8.data();
    const std::size_t size = utf8.size();
    *out++ = '"';
    std::size_t pos = 0;
    // Most strings need no escape at all: they are copied a word at a time,
    // and the last bytes as one more word overlapping the one before it (its
    // first bytes are rewritten with the same values) or, in a string
    // shorter than a word, as one word padded with spaces. A word with a
    // byte needing attention leaves the rest to the loop below.
    if constexpr (std::endian::native == std::endian::little) {
        if (size < sizeof(std::uint64_t)) {
            const std::uint64_t word = load_short_word(data, size);
            if (!needs_json_attention(word)) {
                // From two bytes on there is room for the whole word: the
                // literal may take 6 * size + 2 bytes.
                if (size >= 2) {
                    std::memcpy(out, &word, sizeof word);
                } else if (size == 1) {
                    *out = *data;
                }
                out += size;
                *out++ = '"';
                return out;
            }
        } else {
            while (size - pos >= sizeof(std::uint64_t)) {
                const std::uint64_t word = load_word(data + pos);
                if (needs_json_attention(word)) {
                    break;
                }
                std::memcpy(out, &word, sizeof word);
                out += sizeof word;
                pos += sizeof word;
            }
            const std::size_t rest = size - pos;
            if (rest < sizeof(std::uint64_t)) {
                const std::size_t back = sizeof(std::uint64_t) - rest;
                const std::uint64_t word = load_word(data + size - sizeof word);
                if (!needs_json_attention(word)) {
                    std::memcpy(out - back, &word, sizeof word);
                    out += rest;
                    *out++ = '"';
                    return out;
                }
            }
        }
    }
    while (pos < size) {
        // Eight plain bytes at a time while they last.
        if (size - pos >= 8) {
            std::uint64_t word = 0;
            std::memcpy(&word, data + pos, sizeof word);
            if (!needs_json_attention(word)) {
                std::memcpy(out, &word, sizeof word);
                out += sizeof word;
                pos += sizeof word;
                continue;
            }
        }
        const auto b = static_cast<unsigned char>(data[pos]);
        if (b >= 0x20 && b != '"' && b != '\\' && b < 0x80) {
            *out++ = static_cast<char>(b);
            ++pos;
            continue;
        }
        if (b >= 0x80) {
            const std::size_t at = pos;
            if (decode_utf8(utf8, pos)) {
                for (std::size_t i = at; i < pos; ++i) {
                    *out++ = data[i];
                }
            } else {
                std::memcpy(out, replacement.data(), replacement.size());
                out += replacement.size();
            }
            continue;
        }
        if (const auto esc = c_escape(b); !esc.empty()) {
            std::memcpy(out, esc.data(), esc.size());
            out += esc.size();
        } else {
            const char esc6[6] = {'\\', 'u', '0', '0', hex[(b >> 4) & 0xF], hex[b & 0xF]};
            std::memcpy(out, esc6, sizeof esc6);
            out += sizeof esc6;
        }
        ++pos;
    }
    *out++ = '"';
    return out;
}

void append_json_string(std::string& out, std::string_view utf8) {
    const std::size_t used = out.size();
    out.resize_and_overwrite(
        used + json_string_max_size(utf8.size()), [&](char* data, std::size_t) {
            return static_cast<std::size_t>(write_json_string(data + used, utf8) - data);
        });
}

std::string json_string(std::string_view utf8) {
    std::string out;
    append_json_string(out, utf8);
    return out;
}

void append_toml_string(std::string& out, std::string_view utf8) {
    if (!is_valid_utf8(utf8)) {
        append_toml_string(out, lossy_utf8(utf8));
        return;
    }
    bool quote_or_backslash = false;
    bool apostrophe = false;
    bool needs_escape = false;  // line breaks and control characters but tab
    for (const char ch : utf8) {
        const auto b = static_cast<unsigned char>(ch);
        if (b == '"' || b == '\\') {
            quote_or_backslash = true;
        } else if (b == '\'') {
            apostrophe = true;
        } else if ((b < 0x20 && b != '\t') || b == 0x7F) {
            needs_escape = true;
        }
    }
    if (!needs_escape && !quote_or_backslash) {
        out.push_back('"');
        out.append(utf8);
        out.push_back('"');
        return;
    }
    if (!needs_escape && !apostrophe) {
        out.push_back('\'');
        out.append(utf8);
        out.push_back('\'');
        return;
    }
    static constexpr char hex[] = "0123456789ABCDEF";
    out.reserve(out.size() + utf8.size() + 2);
    out.push_back('"');
    walk(
        out, utf8,
        [](std::string& o, char b) {
            if (const auto esc = c_escape(static_cast<unsigned char>(b)); !esc.empty()) {
                o.append(esc);
                return;
            }
            const auto u = static_cast<unsigned char>(b);
            if (u < 0x20 || u == 0x7F) {
                o.append("\\u00");
                o.push_back(hex[(u >> 4) & 0xF]);
                o.push_back(hex[u & 0xF]);
            } else {
                o.push_back(b);
            }
        },
        [](std::string& o, char32_t, std::string_view bytes) { o.append(bytes); });
    out.push_back('"');
}

std::string toml_string(std::string_view utf8) {
    std::string out;
    append_toml_string(out, utf8);
    return out;
}

void append_quoted(std::string& out, std::string_view utf8) {
    out.push_back('"');
    walk(
        out, utf8,
        [](std::string& o, char b) {
            if (const auto esc = common_escape(static_cast<unsigned char>(b)); !esc.empty()) {
                o.append(esc);
                return;
            }
            if (b < 0x20 || b == 0x7F) {
                append_braced_escape(o, static_cast<char32_t>(b));
            } else {
                o.push_back(b);
            }
        },
        [](std::string& o, char32_t c, std::string_view bytes) {
            if (c >= 0x80 && c <= 0x9F) {  // C1 controls
                append_braced_escape(o, c);
            } else {
                o.append(bytes);
            }
        });
    out.push_back('"');
}

std::string quoted(std::string_view utf8) {
    std::string out;
    append_quoted(out, utf8);
    return out;
}

}  // namespace velmora::base
