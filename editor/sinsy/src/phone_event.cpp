/*
 * Names a MIDI key by pitch class and octave, spelling black keys as flats: key 60 is C4, key 0 is
 * C-1.
 */
#include "velmora/sinsy/phone_event.hpp"

#include <fmt/format.h>

#include <array>
#include <string_view>

namespace velmora::sinsy {

std::string note_name(std::uint8_t key) {
    constexpr std::array<std::string_view, 12> kNames{"C",  "Db", "D",  "Eb", "E",  "F",
                                                      "Gb", "G",  "Ab", "A",  "Bb", "B"};
    return fmt::format("{}{}", kNames[key % 12], static_cast<int>(key / 12) - 1);
}

}  // namespace velmora::sinsy
