/*
 * Works out a note's MIDI key and its voice, filling in C for a missing step and "1" for a missing
 * voice.
 */
#include "velmora/im_export/musicxml/xml_note.hpp"

#include <algorithm>

namespace velmora::im_export::musicxml {

namespace {

std::int16_t step_base(std::optional<char> step) {
    switch (step.value_or('C')) {
        case 'A':
            return 21;
        case 'B':
            return 23;
        case 'D':
            return 14;
        case 'E':
            return 16;
        case 'F':
            return 17;
        case 'G':
            return 19;
        default:
            return 12;
    }
}

}  // namespace

std::uint8_t XmlNote::midi() const {
    // The step bases already hold the 12 of octave 0, so C4 gives 12 + 48 = 60; keys outside 0 to
    // 127 are clamped, not wrapped.
    const auto key = static_cast<std::int16_t>(step_base(step) + alter + 12 * octave);
    return static_cast<std::uint8_t>(std::clamp<std::int16_t>(key, 0, 127));
}

std::string_view XmlNote::voice_or_default() const {
    return voice ? std::string_view(*voice) : std::string_view("1");
}

}  // namespace velmora::im_export::musicxml
