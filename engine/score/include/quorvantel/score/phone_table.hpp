#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace quorvantel::score {

// The engine phone table. A label keeps the index of its phoneme here;
// phonemes match exactly and case-sensitively ("N" is not "n").
inline constexpr std::array<std::string_view, 40> kPhoneTable = {
    "a",  "b", "br", "by",  "ch", "cl", "d",  "dy", "e",  "f", "g", "gy",  "h",  "hy",
    "i",  "j", "k",  "ky",  "m",  "my", "n",  "N",  "ny", "o", "p", "pau", "py", "r",
    "ry", "s", "sh", "sil", "t",  "ts", "ty", "u",  "v",  "w", "y", "z",
};

inline constexpr std::uint8_t kBreathPhone = 2;    // "br"
inline constexpr std::uint8_t kPausePhone = 25;    // "pau"
inline constexpr std::uint8_t kSilencePhone = 31;  // "sil"

// The table index of `phoneme`, or nothing when it is not in the table.
std::optional<std::uint8_t> phone_index(std::string_view phoneme);

// How phrase splitting treats a phone: "pau" and "sil" are silences, "br" is
// the breath, everything else is sung.
enum class PhoneClass : std::uint8_t { Sung, Silence, Breath };

constexpr PhoneClass phone_class(std::uint8_t phone) {
    if (phone == kBreathPhone) {
        return PhoneClass::Breath;
    }
    if (phone == kPausePhone || phone == kSilencePhone) {
        return PhoneClass::Silence;
    }
    return PhoneClass::Sung;
}

}  // namespace quorvantel::score
