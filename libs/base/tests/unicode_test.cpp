/*
 * Checks the character property tables and the UTF-8 functions: decoding, validation, lossy
 * repair, encoding, iteration, text positions, trimming and lower-casing. Most tests run a table
 * of byte strings through one function and print the failing input. Several check two functions
 * against each other, such as the validators or the character counts before and after repair. Two
 * tests sweep the code point range instead of using samples, so an error in a table entry far from
 * the samples can still show up.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "velmora/base/unicode.hpp"

namespace {

using namespace velmora::base;

TEST(UnicodeTables, PinnedVersion) {
    // Character properties change between Unicode versions, so the expectations on the tables
    // below hold for this one. An update of the tables has to revisit them.
    EXPECT_EQ(unicode_version(), "15.0.0");
}

TEST(UnicodeTables, WhiteSpaceIsExactlyTheListedSet) {
    // Must stay in ascending order, because the scan below collects its finds in that order and
    // the vectors are compared element by element.
    const std::vector<char32_t> listed = {0x09,   0x0A,   0x0B,   0x0C,   0x0D,   0x20,   0x85,
                                          0xA0,   0x1680, 0x2000, 0x2001, 0x2002, 0x2003, 0x2004,
                                          0x2005, 0x2006, 0x2007, 0x2008, 0x2009, 0x200A, 0x2028,
                                          0x2029, 0x202F, 0x205F, 0x3000};
    std::vector<char32_t> found;
    // Scanning the whole range shows that nothing is missing and also that nothing extra is
    // accepted.
    for (char32_t c = 0; c <= 0x10FFFF; ++c) {
        if (is_white_space(c)) {
            found.push_back(c);
        }
    }
    EXPECT_EQ(found, listed);
    EXPECT_FALSE(is_white_space(0xFEFF));
    EXPECT_FALSE(is_white_space(0x200B));
}

TEST(UnicodeTables, Printable) {
    struct Case {
        char32_t c;
        bool printable;
    };
    // U+0020 is the only printable space here; controls, format characters, surrogates, private
    // use and unassigned code points are not printable, while a combining mark such as U+0301 is.
    // U+3134A and U+3134B stand on the two sides of the end of an assigned block. 0x110000 is past
    // the last code point and must give false rather than index beyond a table.
    const Case cases[] = {
        {U' ', true},      {U'a', true},      {U'~', true},     {0x00, false},    {0x1F, false},
        {0x7F, false},     {0x85, false},     {0xA0, false},    {0xAD, false},    {0xE9, true},
        {0x0301, true},    {0x0378, false},   {0x1EC7, true},   {0x200D, false},  {0x2028, false},
        {0x2029, false},   {0x3000, false},   {0xD800, false},  {0xDFFF, false},  {0xE000, false},
        {0xF8FF, false},   {0xFEFF, false},   {0xFFFD, true},   {0xFFFF, false},  {0x1F3B5, true},
        {0x30000, true},   {0x3134A, true},   {0x3134B, false}, {0xE0001, false}, {0xF0000, false},
        {0x10FFFD, false}, {0x110000, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(is_printable(c.c), c.printable) << std::hex << static_cast<unsigned>(c.c);
    }
}

TEST(UnicodeTables, GraphemeExtendAlphabeticNumeric) {
    EXPECT_TRUE(is_grapheme_extend(0x0301));
    EXPECT_TRUE(is_grapheme_extend(0x200C));
    EXPECT_TRUE(is_grapheme_extend(0xFE0F));
    // A variation selector outside the first 65536 code points, so the lookup must cover the
    // higher planes too.
    EXPECT_TRUE(is_grapheme_extend(0xE0100));
    EXPECT_FALSE(is_grapheme_extend(0x093F));  // spacing mark (Mc)
    EXPECT_FALSE(is_grapheme_extend(U'a'));

    // U+0345 is a combining mark and yet alphabetic. U+2160, a Roman numeral, is alphabetic here
    // and numeric below, so the two properties are not exclusive.
    for (char32_t c : {U'a', U'Z', char32_t{0xE9}, char32_t{0x1EC7}, char32_t{0x4E00},
                       char32_t{0x0345}, char32_t{0x2160}}) {
        EXPECT_TRUE(is_alphabetic(c)) << std::hex << static_cast<unsigned>(c);
    }
    for (char32_t c : {U'0', U'_', U'-', U'#', U'+', char32_t{0x0301}, char32_t{0x00B2}}) {
        EXPECT_FALSE(is_alphabetic(c)) << std::hex << static_cast<unsigned>(c);
    }
    // Nd, Nl and No.
    for (char32_t c : {U'0', U'9', char32_t{0x0663}, char32_t{0x2160}, char32_t{0x00B2},
                       char32_t{0x00BD}, char32_t{0x1D7CE}}) {
        EXPECT_TRUE(is_numeric(c)) << std::hex << static_cast<unsigned>(c);
    }
    // U+4E00 is the ideograph for one, but its general category is a letter, so it does not count
    // as numeric.
    for (char32_t c : {U'a', U'_', U'.', char32_t{0x4E00}}) {
        EXPECT_FALSE(is_numeric(c)) << std::hex << static_cast<unsigned>(c);
    }
}

TEST(UnicodeUtf8, DecodeAndValidate) {
    struct Case {
        std::string bytes;
        bool valid;
    };
    // Several entries are neighbours across a limit: ED 9F and ED A0 part the last code point
    // before the surrogates from the first surrogate, and F4 8F and F4 90 part U+10FFFF from what
    // lies above. There the second byte decides, not the lead byte alone.
    const Case cases[] = {
        {"", true},
        {"ascii", true},
        {"\xC3\xA9", true},
        {"\xE1\xBB\x87", true},
        {"\xF0\x9F\x8E\xB5", true},
        {"\xF4\x8F\xBF\xBF", true},   // U+10FFFF
        {"\xED\x9F\xBF", true},       // U+D7FF
        {"\xEE\x80\x80", true},       // U+E000
        {"\x80", false},              // lone continuation
        {"\xC0\x80", false},          // overlong NUL
        {"\xC1\xBF", false},          // overlong
        {"\xE0\x80\xAF", false},      // overlong
        {"\xED\xA0\x80", false},      // surrogate U+D800
        {"\xF0\x80\x80\xAF", false},  // overlong
        {"\xF4\x90\x80\x80", false},  // above U+10FFFF
        {"\xF5\x80\x80\x80", false},
        {"\xE1\xBB", false},  // truncated
        {"\xFF", false},
        // Long ASCII runs are taken eight bytes at a time: what follows or
        // interrupts such a run is still decoded.
        {"eight by\xFF", false},
        {"sixteen ascii by\x80", false},
        {"seven b\xE1\xBB\x87 and more ascii", true},
        {"seven b\xE1\xBB and more ascii", false},
        {"ascii text, then a lone continuation \xBF in the middle of more text", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(is_valid_utf8(c.bytes), c.valid) << testing::PrintToString(c.bytes);
    }

    // Each call decodes at pos and moves it past the sequence: from 0 to 1 for the letter, then to
    // 4 for the three-byte character.
    std::size_t pos = 0;
    const std::string text = "a\xE1\xBB\x87";
    EXPECT_EQ(decode_utf8(text, pos), U'a');
    EXPECT_EQ(pos, 1u);
    EXPECT_EQ(decode_utf8(text, pos), char32_t{0x1EC7});
    EXPECT_EQ(pos, 4u);
}

TEST(UnicodeUtf8, ValidateGivesTheFirstIllFormedSequence) {
    struct Case {
        std::string bytes;
        std::string text;  // empty: valid
    };
    // The reported length covers the bytes that could still have begun a well-formed sequence. E2
    // 82 is such a start, so 41 after it gives 2 bytes. ED cannot be followed by A0, so only ED is
    // counted. F0 80 80 is invalid and not incomplete, although the text ends there, because 80
    // already breaks the sequence. Indices count bytes: eight ASCII bytes and a two-byte character
    // put FF at 10.
    const Case cases[] = {
        {"", ""},
        {"a\xE2\x82\xAC\xF0\x9F\x98\x80", ""},
        {"\xED\xA0\x80", "invalid utf-8 sequence of 1 bytes from index 0"},
        {"a\xED\xA0\x80", "invalid utf-8 sequence of 1 bytes from index 1"},
        {"ab\xE2\x82\x41", "invalid utf-8 sequence of 2 bytes from index 2"},
        {"\xF0\x80\x80", "invalid utf-8 sequence of 1 bytes from index 0"},
        {"\x80", "invalid utf-8 sequence of 1 bytes from index 0"},
        {"\xFF", "invalid utf-8 sequence of 1 bytes from index 0"},
        {"eight by\xC3\xA9\xFF", "invalid utf-8 sequence of 1 bytes from index 10"},
        // Cut short by the end of the text.
        {"\xC3", "incomplete utf-8 byte sequence from index 0"},
        {"xy\xE2\x82", "incomplete utf-8 byte sequence from index 2"},
        {"\xF0\x9F\x98", "incomplete utf-8 byte sequence from index 0"},
        // A byte that starts no sequence is invalid even at the end.
        {"a\xC0", "invalid utf-8 sequence of 1 bytes from index 1"},
        {"a\xF5", "invalid utf-8 sequence of 1 bytes from index 1"},
    };
    for (const auto& c : cases) {
        const auto result = validate_utf8(c.bytes);
        // A valid text is mapped to an empty string, which is how the table marks success.
        EXPECT_EQ(result ? std::string() : result.error().display(), c.text)
            << testing::PrintToString(c.bytes);
        // The yes-or-no check must agree with the detailed one on every case.
        EXPECT_EQ(is_valid_utf8(c.bytes), c.text.empty());
    }
}

TEST(UnicodeUtf8, LossyReplacesEachIllFormedSubpart) {
    struct Case {
        std::string bytes;
        std::string lossy;
    };
    const std::string fffd = "\xEF\xBF\xBD";
    // One replacement stands for each longest start of a sequence, not for each byte: E1 BB gives
    // one. ED A0 80 gives three, since A0 may not follow ED and neither A0 nor 80 can start a
    // sequence.
    const Case cases[] = {
        {"ok", "ok"},
        {"a\xFF"
         "b",
         "a" + fffd + "b"},
        {"\xE1\xBB"
         "b",
         fffd + "b"},                          // truncated: one replacement
        {"\xE1\xBB", fffd},                    // truncated at the end
        {"\xC0\xAF", fffd + fffd},             // C0 never starts a sequence
        {"\xED\xA0\x80", fffd + fffd + fffd},  // surrogate
        {"\xF0\x9F\x8E", fffd},                // truncated 4-byte
        {"\xF0\x9F\x8E\xB5\x80", "\xF0\x9F\x8E\xB5" + fffd},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(lossy_utf8(c.bytes), c.lossy) << testing::PrintToString(c.bytes);
        // Counting takes an ill-formed part as one character, so the count is the same before and
        // after the repair.
        EXPECT_EQ(char_count(c.bytes), char_count(c.lossy));
    }
}

TEST(UnicodeUtf8, AppendEncodes) {
    std::string out;
    // The last two values, a surrogate and one past U+10FFFF, have no UTF-8 form. Each is written
    // as U+FFFD, which keeps the output well-formed.
    for (char32_t c : {U'a', char32_t{0xE9}, char32_t{0x1EC7}, char32_t{0x1F3B5}, char32_t{0xD800},
                       char32_t{0x110000}}) {
        append_utf8(out, c);
    }
    EXPECT_EQ(out, "a\xC3\xA9\xE1\xBB\x87\xF0\x9F\x8E\xB5\xEF\xBF\xBD\xEF\xBF\xBD");
}

TEST(UnicodeUtf8, CodePointIteration) {
    const std::string text = "a\xE1\xBB\x87\xFF\xF0\x9F\x8E\xB5";
    std::vector<CodePoint> seen;
    for (const CodePoint& cp : code_points(text)) {
        seen.push_back(cp);
    }
    // Each entry holds the value, the byte offset, the size in bytes and whether it was
    // well-formed. The stray FF yields the replacement character but keeps its real size of 1, so
    // the next offset is 5 and the offsets still index the original text.
    const std::vector<CodePoint> expected = {
        {U'a', 0, 1, true},
        {0x1EC7, 1, 3, true},
        {replacement_character, 4, 1, false},
        {0x1F3B5, 5, 4, true},
    };
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(char_count(text), 4u);
    // An empty text gives an empty range, so a loop over it never runs.
    EXPECT_EQ(code_points("").begin(), code_points("").end());
}

TEST(UnicodeUtf8, TextPositionCountsCharacters) {
    const std::string text = "ab\r\n\xE1\xBB\x87x\ny";
    struct Case {
        std::size_t offset;
        TextPosition position;
    };
    const Case cases[] = {
        {0, {1, 1}}, {2, {1, 3}},               // the carriage return is column 3
        {3, {1, 4}}, {4, {2, 1}}, {5, {2, 1}},  // inside "ệ"
        {7, {2, 2}}, {9, {3, 1}}, {10, {3, 2}}, {99, {3, 2}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(text_position(text, c.offset), c.position) << c.offset;
    }
}

TEST(UnicodeTrim, WhiteSpace) {
    struct Case {
        std::string input;
        std::string trimmed;
    };
    // Only the two ends are trimmed, so the space in "in side" stays. An ill-formed byte is not
    // white space and stops the trimming.
    const Case cases[] = {
        {"", ""},
        {"   ", ""},
        {"word", "word"},
        {" \t\r\n word \n", "word"},
        {"\xC2\xA0word\xC2\xA0", "word"},          // U+00A0
        {"\xE3\x80\x80word\xE3\x80\x80", "word"},  // U+3000
        {"\xE2\x80\xAFin side\xE2\x80\x8A", "in side"},
        {"\xC2\x85\x0B\x0Cx\xE1\x9A\x80", "x"},                      // U+0085, VT, FF, U+1680
        {"\xEF\xBB\xBFword", "\xEF\xBB\xBFword"},                    // U+FEFF is not white space
        {"\xE2\x80\x8Bx\xE2\x80\x8B", "\xE2\x80\x8Bx\xE2\x80\x8B"},  // nor U+200B
        {" \xFF ", "\xFF"},
        {"\xE1\xBB\x87 ", "\xE1\xBB\x87"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(trim(c.input), c.trimmed) << testing::PrintToString(c.input);
    }
}

TEST(UnicodeLowerCase, FullMappings) {
    struct Case {
        std::string input;
        std::string lowered;
    };
    // Lower-casing can change the length in bytes: U+0130 grows from two to three, while the
    // Kelvin sign shrinks from three to one. Callers cannot carry byte offsets from the input over
    // to the result.
    const Case cases[] = {
        {"", ""},
        {"Lead VOICE 1 [x]_@", "lead voice 1 [x]_@"},
        {"\xC3\x84", "\xC3\xA4"},                  // Ä
        {"\xC3\x9F", "\xC3\x9F"},                  // ß has no lower case of its own
        {"\xE1\xBA\x9E", "\xC3\x9F"},              // ẞ
        {"\xC4\xB0", "i\xCC\x87"},                 // İ: i and U+0307, from the special casings
        {"\xCE\xA3\xCE\xA3", "\xCF\x83\xCF\x83"},  // Σ: σ even at the end of a word
        {"\xC7\x85", "\xC7\x86"},                  // the title-case digraph Dž
        {"\xE1\xBE\x88", "\xE1\xBE\x80"},          // U+1F88, with prosgegrammeni
        {"\xE2\x84\xAA", "k"},                     // Kelvin sign
        {"\xE1\xB2\x90", "\xE1\x83\x90"},          // Georgian Mtavruli
        {"\xF0\x90\x90\x80", "\xF0\x90\x90\xA8"},  // Deseret, four bytes
        {"\xE1\xBB\x86", "\xE1\xBB\x87"},          // Ệ
        {"A\xFF"
         "B\xC3",
         "a\xFF"
         "b\xC3"},  // ill-formed bytes stay as they are
        {"\xE1\xBB", "\xE1\xBB"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(to_lower(c.input), c.lowered) << testing::PrintToString(c.input);
    }
}

TEST(UnicodeLowerCase, LoweredTextsStayLowered) {
    // What a character lower-cases to is lower case already, and always
    // well-formed. Blocks of 4096 code points, surrogates left out.
    constexpr char32_t kBlock = 0x1000;
    for (char32_t first = 0; first <= 0x10FFFF; first += kBlock) {
        std::string text;
        // The range ends on a block boundary, as 0x110000 is a multiple of 0x1000, so the last
        // block stops exactly at 0x10FFFF.
        for (char32_t c = first; c < first + kBlock; ++c) {
            // append_utf8 would turn a surrogate into U+FFFD, which would test that character
            // again and nothing else.
            if (c < 0xD800 || c > 0xDFFF) {
                append_utf8(text, c);
            }
        }
        const std::string lowered = to_lower(text);
        // Ends the test at the first ill-formed block, since lowering such a text again would tell
        // little. The message gives the first code point of the block.
        ASSERT_TRUE(is_valid_utf8(lowered)) << std::hex << static_cast<unsigned>(first);
        EXPECT_EQ(to_lower(lowered), lowered) << std::hex << static_cast<unsigned>(first);
    }
}

}  // namespace
