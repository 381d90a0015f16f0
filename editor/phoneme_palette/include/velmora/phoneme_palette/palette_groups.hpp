#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace velmora::phoneme_palette {

// One group of the phoneme palette: its heading ("{title} · {role's legend
// name}"), the role its chips are coloured by, the key of its chips' probe
// names ("phonemes.chip.<key>.<phone>") and its phones in order.
struct PaletteGroup {
    std::string_view heading;
    std::uint8_t role = 0;  // a `phoneme::mora_plan::PhoneRole` byte
    std::string_view key;
    std::span<const std::string_view> phones;
};

inline constexpr std::array<std::string_view, 5> kVowelPhones{"a", "i", "u", "e", "o"};
inline constexpr std::array<std::string_view, 30> kOnsetPhones{
    "k", "g",  "s",  "z",  "t", "d",  "n",  "h",  "f",  "b",  "p",  "m",  "y",  "r",  "w",
    "v", "ch", "ts", "sh", "j", "ky", "gy", "ny", "hy", "my", "ry", "by", "py", "ty", "dy"};
inline constexpr std::array<std::string_view, 2> kCodaPhones{"N", "cl"};
inline constexpr std::array<std::string_view, 3> kBreathPhones{"br", "pau", "sil"};

// The palette's groups, top to bottom.
inline constexpr std::array<PaletteGroup, 4> kPaletteGroups{{
    {"Vowels · vowel", 1, "vowels", kVowelPhones},
    {"Onset · pre", 0, "onset", kOnsetPhones},
    {"Coda / special · tail", 2, "coda", kCodaPhones},
    {"Breath · breath", 3, "breath", kBreathPhones},
}};

}  // namespace velmora::phoneme_palette
