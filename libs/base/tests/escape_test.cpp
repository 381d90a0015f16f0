#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>

#include "velmora/base/escape.hpp"
#include "velmora/base/unicode.hpp"

namespace {

using namespace velmora::base;

struct Case {
    std::string input;
    std::string expected;
};

TEST(EscapeRon, Table) {
    const Case cases[] = {
        {"", R"("")"},
        {"plain text", R"("plain text")"},
        {"a\tb", R"("a\tb")"},
        {std::string("a\0b", 3), R"("a\0b")"},
        {"line\r\nbreak", R"("line\r\nbreak")"},
        {"say \"hi\"", R"("say \"hi\"")"},
        {"it's", R"("it\'s")"},
        {"C:\\voices\\alto", R"("C:\\voices\\alto")"},
        {"\x01\x1f\x7f", R"("\u{1}\u{1f}\u{7f}")"},
        {"e\xCC\x81", R"("e\u{301}")"},  // U+0301 combining acute
        {"a\xC2\xA0"
         "b",
         R"("a\u{a0}b")"},                             // U+00A0 no-break space (Zs)
        {"\xE2\x80\x8D", R"("\u{200d}")"},             // U+200D zero width joiner (Cf)
        {"\xE2\x80\xA8", R"("\u{2028}")"},             // U+2028 line separator (Zl)
        {"\xE2\x80\xA9", R"("\u{2029}")"},             // U+2029 paragraph separator (Zp)
        {"\xEE\x80\x80", R"("\u{e000}")"},             // U+E000 private use (Co)
        {"\xF0\xB0\x80\x80", "\"\xF0\xB0\x80\x80\""},  // U+30000 CJK Ext. G: printable
        {"\xF3\xA0\x80\x80", R"("\u{e0000}")"},        // U+E0000 unassigned (Cn)
        {"\xCD\xB8", R"("\u{378}")"},                  // U+0378 unassigned (Cn)
        {"\xE3\x80\x80", R"("\u{3000}")"},             // U+3000 ideographic space (Zs)
        {"\xC2\x85", R"("\u{85}")"},                   // U+0085 (Cc)
        {"\xEF\xBB\xBF", R"("\u{feff}")"},             // U+FEFF byte order mark (Cf)
        {"\xE1\xBB\x87", "\"\xE1\xBB\x87\""},          // precomposed "ệ" unchanged
        {"Vi\xE1\xBB\x87t Nam", "\"Vi\xE1\xBB\x87t Nam\""},
        {"\xE2\x80\x8C", R"("\u{200c}")"},             // U+200C ZWNJ (Cf, grapheme extend)
        {"\xEF\xB8\x8F", R"("\u{fe0f}")"},             // U+FE0F variation selector (Mn)
        {"\xF0\x9F\x8E\xB5", "\"\xF0\x9F\x8E\xB5\""},  // U+1F3B5 musical note
        {"\xE0\xA4\xBF", "\"\xE0\xA4\xBF\""},          // U+093F Devanagari vowel sign I (Mc)
        {"/", R"("/")"},
        {"\xFF", "\"\xEF\xBF\xBD\""},      // invalid byte becomes U+FFFD
        {"\xE2\x82", "\"\xEF\xBF\xBD\""},  // truncated sequence: one U+FFFD
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ron_string(c.input), c.expected) << c.expected;
    }
}

TEST(EscapeRon, AppendsToExistingText) {
    std::string out = "labels: ";
    append_ron_string(out, "a\nb");
    EXPECT_EQ(out, R"(labels: "a\nb")");
}

TEST(EscapeJson, Table) {
    const Case cases[] = {
        {"", R"("")"},
        {"say \"hi\"", R"("say \"hi\"")"},
        {"back\\slash", R"("back\\slash")"},
        {"\b\f\n\r\t", R"("\b\f\n\r\t")"},
        {std::string("\0\x01\x1f", 3), R"("\u0000\u0001\u001f")"},
        {"\x7f", "\"\x7f\""},
        {"a/b", R"("a/b")"},
        {"it's", R"("it's")"},
        {"e\xCC\x81 \xE1\xBB\x87 \xE2\x80\xA8", "\"e\xCC\x81 \xE1\xBB\x87 \xE2\x80\xA8\""},
        {"\xC0\xAF", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},  // overlong "/": two U+FFFD
    };
    for (const auto& c : cases) {
        EXPECT_EQ(json_string(c.input), c.expected) << c.expected;
    }
}

namespace {

// The JSON literal one character at a time: the reference for the escaper,
// which moves plain text in eight-byte words.
std::string reference_json_string(std::string_view utf8) {
    static constexpr char hex[] = "0123456789abcdef";
    std::string out = "\"";
    std::size_t pos = 0;
    while (pos < utf8.size()) {
        const auto b = static_cast<unsigned char>(utf8[pos]);
        if (b >= 0x80) {
            const std::size_t at = pos;
            out += decode_utf8(utf8, pos) ? std::string(utf8.substr(at, pos - at))
                                          : std::string("\xEF\xBF\xBD");
            continue;
        }
        ++pos;
        switch (b) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (b < 0x20) {
                    out += {'\\', 'u', '0', '0', hex[b >> 4], hex[b & 0xF]};
                } else {
                    out.push_back(static_cast<char>(b));
                }
        }
    }
    return out + "\"";
}

}  // namespace

// Random texts of every length around the word size, drawn from plain
// bytes, every kind of escape, valid characters of each width and
// ill-formed pieces, written by both forms of the escaper (the cursor one
// within its room) and compared with the reference.
TEST(EscapeJson, MatchesTheReferenceOnRandomTexts) {
    const std::string_view pieces[] = {
        "a",
        "Z",
        " ",
        "~",
        "/",
        "\x7f",
        "\"",
        "\\",
        "\b",
        "\f",
        "\n",
        "\r",
        "\t",
        std::string_view("\0", 1),
        "\x01",
        "\x1f",
        "\xC3\xA0",
        "\xE1\xBB\x87",
        "\xF0\x9F\x8E\xB5",
        "\xE2\x80\xA8",
        "\xC0\xAF",
        "\xED\xA0\x80",
        "\xE1\xBB",
        "\x80",
        "\xFF",
        "\xF4\x90\x80\x80",
    };
    std::mt19937_64 rng(99);
    std::uniform_int_distribution<std::size_t> pick(0, std::size(pieces) - 1);
    std::uniform_int_distribution<int> plain_run(0, 3);
    for (int i = 0; i < 20000; ++i) {
        std::string text;
        const std::size_t target = static_cast<std::size_t>(i) % 41;
        while (text.size() < target) {
            // Mostly plain text, as real names and lyrics are.
            if (plain_run(rng) != 0) {
                text.push_back(static_cast<char>('a' + rng() % 26));
            } else {
                text += pieces[pick(rng)];
            }
        }
        const std::string expected = reference_json_string(text);
        ASSERT_EQ(json_string(text), expected);
        std::string room(json_string_max_size(text.size()) + 8, '#');
        const char* end = write_json_string(room.data(), text);
        ASSERT_EQ(std::string(static_cast<const char*>(room.data()), end), expected);
        ASSERT_EQ(room.substr(room.size() - 8), "########");
        std::string appended = "x";
        append_json_string(appended, text);
        ASSERT_EQ(appended, "x" + expected);
    }
}

// Every byte alone and within plain text, at each position of a word.
TEST(EscapeJson, EveryByteAtEveryOffset) {
    for (int b = 0; b < 256; ++b) {
        for (std::size_t offset = 0; offset < 10; ++offset) {
            std::string text(12, 'q');
            text[offset] = static_cast<char>(b);
            ASSERT_EQ(json_string(text), reference_json_string(text)) << b << " at " << offset;
        }
    }
}

TEST(EscapeToml, ChoosesTheForm) {
    const Case cases[] = {
        {"", R"("")"},
        {"main.js", R"("main.js")"},
        {"tab\there", "\"tab\there\""},
        {"it's", R"("it's")"},
        {"say \"hi\"", R"('say "hi"')"},
        {"C:\\x", R"('C:\x')"},
        {"it's \"x\"", R"("it's \"x\"")"},
        {"two\nlines", R"("two\nlines")"},
        {"del\x7f", R"("del\u007F")"},
        {std::string("\0\x1f\b\f\r\t\\", 7), R"("\u0000\u001F\b\f\r\t\\")"},
        {"\xC0", "\"\xEF\xBF\xBD\""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(toml_string(c.input), c.expected) << c.expected;
    }
}

TEST(EscapeQuoted, Table) {
    const Case cases[] = {
        {"a\"b", R"("a\"b")"},       {"back\\slash", R"("back\\slash")"},
        {"\t\n\r", R"("\t\n\r")"},   {std::string("\0\x1b\x7f", 3), R"("\u{0}\u{1b}\u{7f}")"},
        {"\xC2\x9F", R"("\u{9f}")"}, {"it's e\xCC\x81 \xC2\xA0", "\"it's e\xCC\x81 \xC2\xA0\""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(velmora::base::quoted(c.input), c.expected) << c.expected;
    }
}

}  // namespace
