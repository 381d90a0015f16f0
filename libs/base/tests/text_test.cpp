/*
 * Checks the text helpers against UTF-8 literals spelled as byte escapes, so that multi-byte white
 * space and ill-formed bytes are plain to see. The tests are independent and share no state. Where
 * a table or list drives a loop, the text or code point goes into the failure message.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "velmora/base/text.hpp"
#include "velmora/base/unicode.hpp"

namespace {

using namespace velmora::base;

TEST(TextTrim, StartAndEnd) {
    const std::string text = "\xC2\xA0 a b \xE3\x80\x80";
    EXPECT_EQ(trim_start(text), "a b \xE3\x80\x80");
    EXPECT_EQ(trim_end(text), "\xC2\xA0 a b");
    EXPECT_EQ(trim(text), "a b");
    EXPECT_TRUE(is_blank(""));
    EXPECT_TRUE(is_blank(" \t\xE2\x80\xA8\xE3\x80\x80"));
    EXPECT_FALSE(is_blank(" \xEF\xBB\xBF "));
}

TEST(TextWords, SplitAtWhiteSpace) {
    struct Case {
        std::string text;
        // Views of string literals, which live as long as the program, so the table owns nothing
        // here.
        std::vector<std::string_view> words;
    };
    // Some literals are split after an escape because the next letter is a hex digit: "\xA0b"
    // would be read as one escape.
    const Case cases[] = {
        {"", {}},
        {" \n\t ", {}},
        {"la", {"la"}},
        {"la + + li", {"la", "+", "+", "li"}},
        {"  la\r\nli  ", {"la", "li"}},
        {"a\xC2\xA0"
         "b\xE3\x80\x80"
         "c",
         {"a", "b", "c"}},                       // U+00A0, U+3000
        {"x\xE2\x80\x8By", {"x\xE2\x80\x8By"}},  // U+200B is not white space
        {"m\xE1\xBB\x99t h\xE1\xBA\xA1t", {"m\xE1\xBB\x99t", "h\xE1\xBA\xA1t"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(split_white_space(c.text), c.words) << testing::PrintToString(c.text);
    }
    // The result is a byte offset: U+00A0 takes two bytes and begins at byte 2.
    EXPECT_EQ(find_white_space("ab\xC2\xA0"
                               "c"),
              2u);
    // The search starts at byte 2, past the space at 1, and still counts from the start of the
    // text.
    EXPECT_EQ(find_white_space("a b c", 2), 3u);
    EXPECT_EQ(find_white_space("abc"), std::string_view::npos);
}

TEST(TextAsciiCase, OnlyAsciiLettersChange) {
    EXPECT_EQ(to_ascii_upper("alto_v2 \xC3\xA9"), "ALTO_V2 \xC3\xA9");
    EXPECT_EQ(to_ascii_lower("ALTO-V2 \xC3\x89"), "alto-v2 \xC3\x89");
    EXPECT_TRUE(equals_ignore_ascii_case("Alto_V2", "aLTO_v2"));
    EXPECT_FALSE(equals_ignore_ascii_case("\xC3\xA9", "\xC3\x89"));
    EXPECT_FALSE(equals_ignore_ascii_case("json", "jsonx"));
    EXPECT_TRUE(equals_ignore_ascii_case("", ""));
    // These two differ only in bit 0x20, as the two cases of a letter do, so masking that bit
    // without a letter check would match them.
    EXPECT_FALSE(equals_ignore_ascii_case("@", "`"));  // 0x40 and 0x60 are no letters
}

TEST(TextWordChars, AlphabeticNumericUnderscore) {
    for (char32_t c : {U'a', U'Z', U'0', U'_', char32_t{0x1EC7}, char32_t{0x0663}, char32_t{0x00B2},
                       char32_t{0x2160}, char32_t{0x3042}}) {
        EXPECT_TRUE(is_word_char(c)) << std::hex << static_cast<unsigned>(c);
    }
    for (char32_t c :
         {U'-', U'+', U'#', U']', U'/', U' ', U':', char32_t{0x00A0}, char32_t{0x0301}}) {
        EXPECT_FALSE(is_word_char(c)) << std::hex << static_cast<unsigned>(c);
    }
    EXPECT_EQ(word_prefix_size("a_1+b"), 3u);
    EXPECT_EQ(word_prefix_size("+a"), 0u);
    EXPECT_EQ(word_prefix_size(""), 0u);
    // Sizes are in bytes: three for U+1EC7 and one for b.
    EXPECT_EQ(word_prefix_size("\xE1\xBB\x87"
                               "b]"),
              4u);
    EXPECT_EQ(word_prefix_size("C#4]"), 1u);
    EXPECT_EQ(word_prefix_size("ab\xFF"), 2u);
}

}  // namespace
