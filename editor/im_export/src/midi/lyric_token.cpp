/*
 * Turns the bytes of a lyric event into one cleaned token, or nothing when no word qualifies, and
 * counts the notes that carry a lyric other than a continuation mark. Pure ASCII input is scanned
 * in place against a class table; anything else is made valid UTF-8, split at white space and
 * cleaned word by word. Both routes yield the first usable word under the same rules, so a rule
 * changed in one has to change in the other.
 */
#include "velmora/im_export/midi/lyric_token.hpp"

#include <algorithm>
#include <array>
#include <cstdint>

#include "velmora/base/text.hpp"
#include "velmora/base/unicode.hpp"

namespace velmora::im_export::midi {

std::optional<std::string> decode_midi_text(std::string_view bytes) {
    if (bytes.empty()) {
        return std::nullopt;
    }
    return base::is_valid_utf8(bytes) ? std::string(bytes) : base::lossy_utf8(bytes);
}

std::optional<std::string> clean_word_token(std::string_view word) {
    word = base::trim(word);
    if (word.empty()) {
        return std::nullopt;
    }
    // Tested before the search for letters: these marks hold none and would otherwise be dropped
    // as empty words.
    if (word == "+" || word == "-" || word == "\u2014" || word == "\u2013") {
        return "-";
    }
    // The bytes from the first alphabetic character to the end of the last.
    std::size_t first = std::string_view::npos;
    std::size_t last_end = 0;
    for (std::size_t pos = 0; pos < word.size();) {
        const std::size_t start = pos;
        const std::optional<char32_t> c = base::decode_utf8(word, pos);
        if (c && base::is_alphabetic(*c)) {
            first = std::min(first, start);
            // The decoder has moved pos past the character, so a multi-byte last letter is kept
            // whole: "«été»" gives first 2 and last_end 7, the five bytes of "été".
            last_end = pos;
        }
    }
    if (first == std::string_view::npos) {
        return std::nullopt;
    }
    return std::string(word.substr(first, last_end - first));
}

namespace {

bool is_ascii(std::string_view bytes) {
    // Where char is signed, a byte such as 0xC3 is negative and would pass the comparison without
    // the cast.
    return std::ranges::all_of(bytes, [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Per ASCII byte: bit 0 separates words (White_Space, "/" or "\"), bit 1
// is Alphabetic; read once from the character tables.
const std::array<std::uint8_t, 128>& ascii_classes() {
    static const std::array<std::uint8_t, 128> classes = [] {
        std::array<std::uint8_t, 128> out{};
        for (char32_t c = 0; c < out.size(); ++c) {
            const bool separates = c == U'/' || c == U'\\' || base::is_white_space(c);
            out[c] =
                static_cast<std::uint8_t>((separates ? 1 : 0) | (base::is_alphabetic(c) ? 2 : 0));
        }
        return out;
    }();
    return classes;
}

// The steps of `normalize_lyric_token` over ASCII bytes, which are their own
// UTF-8 text, read in place: most lyric events are short ASCII words.
std::optional<std::string> ascii_token(std::string_view text) {
    // The table has 128 entries, so the text must be ASCII before it is indexed; the caller checks
    // that.
    const std::array<std::uint8_t, 128>& classes = ascii_classes();
    const auto separates = [&](char c) {
        return (classes[static_cast<unsigned char>(c)] & 1) != 0;
    };
    const auto alphabetic = [&](char c) {
        return (classes[static_cast<unsigned char>(c)] & 2) != 0;
    };
    std::size_t pos = 0;
    for (;;) {
        while (pos < text.size() && separates(text[pos])) {
            ++pos;
        }
        const std::size_t begin = pos;
        while (pos < text.size() && !separates(text[pos])) {
            ++pos;
        }
        // Separators were just skipped, so an empty word means the end of the text.
        if (pos == begin) {
            return std::nullopt;
        }
        const std::string_view word = text.substr(begin, pos - begin);
        if (word == "+" || word == "-") {
            return "-";
        }
        const auto first = std::ranges::find_if(word, alphabetic);
        if (first == word.end()) {
            // A word without letters is passed over, not an end: "12/la," skips "12" and returns
            // "la".
            continue;
        }
        const auto last = std::ranges::find_if(word.rbegin(), word.rend(), alphabetic);
        // The base of the reverse iterator is one past the last letter, so inner marks stay:
        // "(don't)" gives "don't".
        return std::string(first, last.base());
    }
}

}  // namespace

std::optional<std::string> normalize_lyric_token(std::string_view bytes) {
    if (is_ascii(bytes)) {
        return ascii_token(bytes);
    }
    std::optional<std::string> text = decode_midi_text(bytes);
    if (!text) {
        return std::nullopt;
    }
    // Replacing single bytes cannot split a character, since UTF-8 uses no byte below 0x80 inside
    // a multi-byte sequence.
    std::ranges::replace_if(
        *text, [](char c) { return c == '\t' || c == '\n' || c == '\r' || c == '/' || c == '\\'; },
        ' ');
    for (std::string_view word : base::split_white_space(*text)) {
        if (std::optional<std::string> token = clean_word_token(word)) {
            return token;
        }
    }
    return std::nullopt;
}

std::size_t count_lyrics(const score::ScoreDocument& document) {
    return static_cast<std::size_t>(
        std::ranges::count_if(document.notes, [](const score::Note& note) {
            if (!note.lyric) {
                return false;
            }
            const std::string_view trimmed = base::trim(*note.lyric);
            return !trimmed.empty() && trimmed != "+" && trimmed != "-";
        }));
}

}  // namespace velmora::im_export::midi
