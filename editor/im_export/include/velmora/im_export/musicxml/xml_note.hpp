#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velmora::im_export::musicxml {

// The note being read, between its `note` start and end tags.
struct XmlNote {
    std::optional<char> step;  // the first character of `step`
    std::int8_t alter = 0;     // semitones
    std::int8_t octave = 0;
    std::optional<std::uint32_t> duration;  // in the document's divisions
    std::optional<std::string> voice;       // the text of `voice`
    std::optional<std::string> lyric;
    std::optional<std::string> syllabic;
    std::optional<std::string> tie_type;   // `type` of `tie`
    std::optional<std::string> slur_type;  // `type` of `slur`
    bool rest = false;
    bool chord = false;  // an empty `chord` element was seen
    bool unpitched = false;
    bool breath = false;
    bool accent = false;
    bool staccato = false;
    std::optional<std::string> dynamic;

    // The MIDI key: A 21, B 23, C 12, D 14, E 16, F 17, G 19 (any other
    // letter, lower-case ones included, and no step as C), plus the
    // alteration and 12 per octave, in signed 16-bit arithmetic, clamped to
    // 0 to 127. C4 is 60.
    std::uint8_t midi() const;
    // The voice text, "1" when the note has none.
    std::string_view voice_or_default() const;

    bool operator==(const XmlNote&) const = default;
};

}  // namespace velmora::im_export::musicxml
