#include "velmora/im_export/midi/lyric_token.hpp"

#include <algorithm>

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
            last_end = pos;
        }
    }
    if (first == std::string_view::npos) {
        return std::nullopt;
    }
    return std::string(word.substr(first, last_end - first));
}

std::optional<std::string> normalize_lyric_token(std::string_view bytes) {
    std::optional<std::string> text = decode_midi_text(bytes);
    if (!text) {
        return std::nullopt;
    }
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
