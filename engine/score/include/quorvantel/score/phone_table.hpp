#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "velmora/language/validation.hpp"

namespace quorvantel::score {

// The engine phone table: the language protocol's list of engine phonemes,
// in its order. A label keeps the index of its phoneme here; phonemes match
// exactly and case-sensitively ("N" is not "n").
inline constexpr const auto& kPhoneTable = velmora::language::kEnginePhonemes;

inline constexpr std::uint8_t kBreathPhone = 2;    // "br"
inline constexpr std::uint8_t kPausePhone = 25;    // "pau"
inline constexpr std::uint8_t kSilencePhone = 31;  // "sil"
static_assert(kPhoneTable[kBreathPhone] == "br" && kPhoneTable[kPausePhone] == "pau" &&
              kPhoneTable[kSilencePhone] == "sil");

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
