/*
 * Checks that one song decodes to the same UTF-8 text and imports to the same result from each
 * encoding it is written in, and that undecodable bytes give the expected error. The song is built
 * once as UTF-8 and recoded into UTF-16 units, and small helpers turn these into byte forms with
 * or without a mark. A parameterised test runs over those forms, while plain tests cover the
 * failures and the fallback from UTF-16 to UTF-8.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "musicxml_documents.hpp"
#include "velmora/im_export/musicxml/decode.hpp"
#include "velmora/im_export/musicxml/import.hpp"

namespace velmora::im_export::musicxml {
namespace {

using testing_documents::bytes_of;

// The text as UTF-16 code units, optionally behind a byte-order mark.
std::vector<std::uint8_t> utf16(std::u16string_view units, bool little_endian, bool mark) {
    std::vector<std::uint8_t> bytes;
    // Splits one unit into two bytes in the chosen order: U+1EC7 gives C7 1E little-endian and 1E
    // C7 big-endian.
    const auto put = [&](char16_t u) {
        const auto hi = static_cast<std::uint8_t>(u >> 8);
        const auto lo = static_cast<std::uint8_t>(u & 0xFF);
        bytes.push_back(little_endian ? lo : hi);
        bytes.push_back(little_endian ? hi : lo);
    };
    if (mark) {
        // The mark takes the same path as the text, so it comes out as FF FE or FE FF to match the
        // byte order.
        put(0xFEFF);
    }
    for (const char16_t u : units) {
        put(u);
    }
    return bytes;
}

// A song with a non-ASCII lyric, in UTF-8 and in UTF-16 code units.
const std::string kSong = testing_documents::partwise({testing_documents::measure(
    testing_documents::note('C', 4, 480, "<lyric><text>Vi\xE1\xBB\x87t</text></lyric>"))});
// Must stay below `kSong`, which it reads while being initialised: globals of one file are
// initialised in the order they are defined.
const std::u16string kSong16 = [] {
    std::u16string units;
    for (const char c : kSong) {
        // Widening byte by byte is right only for ASCII. The cast through unsigned char keeps 0xE1
        // from becoming 0xFFE1 where char is signed, which the search below would miss.
        units += static_cast<char16_t>(static_cast<unsigned char>(c));
    }
    // "Việt": the three UTF-8 bytes of U+1EC7 become one code unit.
    const std::size_t at = units.find(u"\u00E1\u00BB\u0087");
    // Throws std::out_of_range if the three units were not found, so the song must keep this
    // letter.
    units.replace(at, 3, u"\u1EC7");
    return units;
}();

struct DecodeCase {
    const char* name;
    std::vector<std::uint8_t> bytes;
};

class musicxml_decode : public testing::TestWithParam<DecodeCase> {};

TEST_P(musicxml_decode, ImportsLikeTheUtf8Form) {
    const auto text = decode_musicxml_text(GetParam().bytes);
    ASSERT_TRUE(text.has_value()) << text.error().message;
    EXPECT_EQ(*text, kSong);
    const auto imported = import_musicxml(GetParam().bytes);
    const auto plain = import_musicxml(bytes_of(kSong));
    ASSERT_TRUE(imported.has_value() && plain.has_value());
    EXPECT_EQ(*imported, *plain);
    // Pins the lyric itself, since two imports that were wrong in the same way would still compare
    // equal.
    EXPECT_EQ(imported->document.notes.at(0).lyric, "Vi\xE1\xBB\x87t");
}

std::vector<std::uint8_t> with_odd_byte(std::vector<std::uint8_t> bytes) {
    bytes.push_back('x');
    return bytes;
}

std::vector<std::uint8_t> with_utf8_mark(std::string_view text) {
    std::vector<std::uint8_t> bytes = {0xEF, 0xBB, 0xBF};
    bytes.insert(bytes.end(), text.begin(), text.end());
    return bytes;
}

// The names become part of the test names, so they must be unique and hold only letters, digits
// and underscores. In the last case the bytes start FE FF FE FF, and neither mark may show up in
// the text.
INSTANTIATE_TEST_SUITE_P(
    Forms, musicxml_decode,
    testing::Values(DecodeCase{"Utf8", bytes_of(kSong)},
                    DecodeCase{"Utf8WithMark", with_utf8_mark(kSong)},
                    DecodeCase{"Utf16LeWithMark", utf16(kSong16, true, true)},
                    DecodeCase{"Utf16BeWithMark", utf16(kSong16, false, true)},
                    DecodeCase{"Utf16LeWithoutMark", utf16(kSong16, true, false)},
                    DecodeCase{"Utf16BeWithoutMark", utf16(kSong16, false, false)},
                    DecodeCase{"Utf16OddLastByteIgnored",
                               with_odd_byte(utf16(kSong16, true, true))},
                    DecodeCase{"Utf16SecondMarkDropped", utf16(u"\uFEFF" + kSong16, false, true)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(musicxml_decode_errors, Failures) {
    const struct {
        std::vector<std::uint8_t> bytes;
        std::string message;
    } cases[] = {
        {{}, "empty MusicXML payload"},
        {{0xFF, 'a'},
         "MusicXML is not valid UTF-8 or UTF-16 (invalid utf-8 sequence of 1 bytes "
         "from index 0)"},
        // Too short for a mark: read as UTF-8.
        {{0xFF, 0xFE, 'a'},
         "MusicXML is not valid UTF-8 or UTF-16 (invalid utf-8 sequence of 1 "
         "bytes from index 0)"},
        {{'<', 'a', 0xC3},
         "MusicXML is not valid UTF-8 or UTF-16 (incomplete utf-8 byte sequence "
         "from index 2)"},
    };
    for (const auto& c : cases) {
        const auto text = decode_musicxml_text(c.bytes);
        ASSERT_FALSE(text.has_value());
        // Compares the whole error, not just its message. 0xFF can start no UTF-8 sequence, hence
        // "invalid", while 0xC3 starts a two-byte one that the input cuts short, hence
        // "incomplete".
        EXPECT_EQ(text.error(), IoError::failed(c.message));
    }
}

TEST(musicxml_decode_errors, UnpairedSurrogateFallsBackToUtf8) {
    // "<", a lone high surrogate, U+0080: as UTF-8 the bytes are "<", two
    // NULs, U+0600 and a NUL.
    const std::vector<std::uint8_t> bytes = {'<', 0, 0x00, 0xD8, 0x80, 0};
    const auto text = decode_musicxml_text(bytes);
    ASSERT_TRUE(text.has_value());
    // Built from iterators because the text holds NULs, at which a C string would end.
    EXPECT_EQ(*text, std::string(bytes.begin(), bytes.end()));
    // A lone low surrogate behind a mark, not valid UTF-8 either.
    const std::vector<std::uint8_t> marked = {0xFF, 0xFE, 0x00, 0xDC};
    EXPECT_FALSE(decode_musicxml_text(marked).has_value());
    // Fewer than 4 bytes never look like UTF-16.
    const std::vector<std::uint8_t> short_form = {'<', 0, 'a'};
    // The explicit length 3 keeps the NUL and the letter after it.
    EXPECT_EQ(decode_musicxml_text(short_form), std::string("<\0a", 3));
}

}  // namespace
}  // namespace velmora::im_export::musicxml
