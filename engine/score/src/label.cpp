/*
 * Reads note text into a Note, turns a label's note into hertz, and cuts fields and words off the
 * front of a text. Parsing keeps malformed text, which gives nothing, apart from well-formed text
 * whose key overflows 64 bits, which gives a below-range or above-range note. The conversion to
 * hertz then brings such a note to the caller's bottom or top key. The cut pieces are views, so
 * the text they came from must outlive them.
 */
#include "quorvantel/score/label.hpp"

#include <array>
#include <cmath>

#include "text_scan.hpp"

namespace quorvantel::score {

namespace {

// The pitch class of a note letter, A to G, from a table: note letters
// vary from label to label, where a switch would mispredict.
std::optional<std::int64_t> pitch_class(char letter) {
    static constexpr std::array<std::int8_t, 7> kClasses{9, 11, 0, 2, 4, 5, 7};
    // Bytes below 'A' wrap to a huge unsigned value, so the one comparison rejects both sides of A
    // to G. Lower case fails too: 'a' gives 32.
    const auto at = static_cast<unsigned>(static_cast<unsigned char>(letter) - 'A');
    if (at >= kClasses.size()) {
        return std::nullopt;
    }
    return kClasses[at];
}

}  // namespace

std::optional<Note> Note::parse(std::string_view text) {
    if (text == "xx") {
        return unspecified();
    }
    if (text.empty()) {
        return std::nullopt;
    }
    const auto pitch = pitch_class(text[0]);
    if (!pitch) {
        return std::nullopt;
    }
    std::int64_t accidental = 0;
    std::size_t pos = 1;
    if (pos < text.size() && text[pos] == '#') {
        accidental = 1;
        ++pos;
    } else if (pos < text.size() && text[pos] == 'b') {
        accidental = -1;
        ++pos;
    }
    std::string_view octave_text = text.substr(pos);
    const bool negative = !octave_text.empty() && octave_text[0] == '-';
    if (negative) {
        octave_text.remove_prefix(1);
    }
    if (octave_text.empty()) {
        return std::nullopt;
    }
    for (const char c : octave_text) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
    }
    // The text is well formed from here on, so an overflow is a matter of range, not a parse
    // failure, and the sign alone picks the side.
    const Note out_of_range = negative ? below_range() : above_range();
    // Accumulate towards the sign so that the most negative octave fits too.
    std::int64_t octave = 0;
    for (const char c : octave_text) {
        const std::int64_t digit = c - '0';
        if (__builtin_mul_overflow(octave, 10, &octave) ||
            (negative ? __builtin_sub_overflow(octave, digit, &octave)
                      : __builtin_add_overflow(octave, digit, &octave))) {
            return out_of_range;
        }
    }
    // Octave -1 starts at key 0: "A4" gives (4 + 1) * 12 + 9 = 69, and "Cb4" gives 60 + 0 - 1 =
    // 59.
    std::int64_t key = 0;
    if (__builtin_add_overflow(octave, 1, &key) || __builtin_mul_overflow(key, 12, &key) ||
        __builtin_add_overflow(key, *pitch, &key) ||
        __builtin_add_overflow(key, accidental, &key)) {
        return out_of_range;
    }
    return midi(key);
}

float Label::note_hz(std::uint8_t bottom_key, std::uint8_t top_key) const {
    std::int64_t key = 0;
    switch (note.kind()) {
        case Note::Kind::Unspecified:
            return 0.0F;
        case Note::Kind::BelowRange:
            key = bottom_key;
            break;
        case Note::Kind::AboveRange:
            key = top_key;
            break;
        case Note::Kind::Midi: {
            key = *note.key();
            key = key > top_key ? top_key : key;
            key = key < bottom_key ? bottom_key : key;
            break;
        }
    }
    // Key 69 is 440 Hz and twelve keys double it, so key 57 gives 220 Hz.
    const double hz = 440.0 * std::pow(2.0, static_cast<double>(key - 69) / 12.0);
    return static_cast<float>(hz);
}

std::optional<Field> take_field(std::string_view text) {
    const std::size_t begin = detail::skip_white_space(text, 0);
    if (begin == text.size()) {
        return std::nullopt;
    }
    const std::size_t end = detail::find_white_space(text, begin);
    // A field needs white space after it, which stays in the rest: "12 34" gives "12" and " 34",
    // while "12" alone gives nothing.
    if (end == std::string_view::npos) {
        return std::nullopt;
    }
    return Field{text.substr(begin, end - begin), text.substr(end)};
}

std::optional<std::string_view> word_before(std::string_view text, char32_t delimiter) {
    const std::size_t size = detail::word_size_before(text, delimiter);
    if (size == 0) {
        return std::nullopt;
    }
    return text.substr(0, size);
}

}  // namespace quorvantel::score
