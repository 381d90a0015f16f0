#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <string_view>

#include "velmora/im_export/midi/lyric_token.hpp"

namespace velmora::im_export::midi {
namespace {

TEST(midi_import, LyricTokens) {
    const struct {
        std::string bytes;
        std::optional<std::string> token;
    } rows[] = {
        {"", std::nullopt},
        {"la", "la"},
        {"Intro: the long instrumental passage", "Intro"},
        {"ly/ric", "ly"},
        {"back\\slash", "back"},
        {"\tone\r\ntwo", "one"},
        {"(la),", "la"},
        {"hel-lo", "hel-lo"},
        {"+", "-"},
        {"\xE2\x80\x94", "-"},  // em dash
        {"\xE2\x80\x93", "-"},  // en dash
        {"--", std::nullopt},
        {"123 456", std::nullopt},
        {"12 ba", "ba"},
        {"@KMIDI", "KMIDI"},
        {"\xC2\xA0vi\xE1\xBB\x87t\xE3\x80\x80", "vi\xE1\xBB\x87t"},  // U+00A0, U+3000 are space
        {"\xFFla\xFF", "la"},  // the U+FFFD of invalid bytes is no letter
        {"   ", std::nullopt},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(normalize_lyric_token(row.bytes), row.token) << row.bytes;
    }
}

TEST(midi_import, DecodedTextAndWords) {
    EXPECT_EQ(decode_midi_text(""), std::nullopt);
    EXPECT_EQ(decode_midi_text("a\xFF"), "a\xEF\xBF\xBD");
    EXPECT_EQ(decode_midi_text(" x "), " x ");
    // A word keeps its inner characters, slashes included.
    EXPECT_EQ(clean_word_token(" a/b. "), "a/b");
    EXPECT_EQ(clean_word_token(" - "), "-");
    EXPECT_EQ(clean_word_token(""), std::nullopt);
}

TEST(midi_import, CountsSungLyrics) {
    score::ScoreDocument document;
    for (const std::optional<std::string>& lyric :
         {std::optional<std::string>("la"), std::optional<std::string>(" + "),
          std::optional<std::string>("-"), std::optional<std::string>(" "),
          std::optional<std::string>(), std::optional<std::string>(" a ")}) {
        score::Note note;
        note.lyric = lyric;
        document.notes.push_back(note);
    }
    EXPECT_EQ(count_lyrics(document), 2u);
}

// ASCII bytes are read in place; with a word after them that is not ASCII
// and not alphabetic ("…"), the same text takes the general path.
TEST(midi_import, AsciiTokensAsTheGeneralPathReadsThem) {
    constexpr std::string_view kAlphabet = "aZq +-/\\\t\n\r\v\f\x1c(),.19@\x01";
    std::mt19937 rng(5);
    for (int round = 0; round < 5000; ++round) {
        std::string text(rng() % 12, ' ');
        for (char& c : text) {
            c = kAlphabet[rng() % kAlphabet.size()];
        }
        EXPECT_EQ(normalize_lyric_token(text), normalize_lyric_token(text + " \u2026"))
            << "\"" << text << "\"";
    }
}

}  // namespace
}  // namespace velmora::im_export::midi
