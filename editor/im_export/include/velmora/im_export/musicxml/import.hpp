#pragma once

// A MusicXML document read into a score: repeats played out, every pitched
// note on one of the sixteen channels with its lyric, slur edge,
// articulations and dynamic, the tempo marks as the tempo map.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <vector>

#include "velmora/im_export/io_error.hpp"
#include "velmora/im_export/musicxml/attribute.hpp"
#include "velmora/score/document.hpp"

namespace velmora::im_export::musicxml {

// The notes fed to the note reader from replayed measures, at most.
inline constexpr std::size_t kMaxReplayedEvents = 5000000;

struct MusicXmlImport {
    score::ScoreDocument document;
    std::vector<IoWarning> warnings;  // in the order they arose

    bool operator==(const MusicXmlImport&) const = default;
};

// Decodes the bytes, plays out the repeats and reads the notes; fails
// (`Failed`) with the decoder's, the expansion's or the XML reader's text,
// or "MusicXML navigation expansion exceeded 5000000 events". Nothing
// partial is returned.
[[nodiscard]] std::expected<MusicXmlImport, IoError> import_musicxml(
    std::span<const std::uint8_t> bytes);

// True when the tag has no `time-only` attribute, or when one of its
// comma-separated numbers (trimmed, an optional "+") equals the pass.
bool time_only_matches(std::span<const RawAttribute> attributes, std::uint32_t pass);

}  // namespace velmora::im_export::musicxml
