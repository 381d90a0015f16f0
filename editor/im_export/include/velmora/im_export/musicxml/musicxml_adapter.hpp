#pragma once

// MusicXML in the import and export registry: id "musicxml", label
// "MusicXML".

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string_view>

#include "velmora/im_export/io_adapter.hpp"

namespace velmora::im_export::musicxml {

// The most measures a MusicXML export writes: about 55 hours of 4/4 at 120
// BPM, far past any song, and a few tens of megabytes.
inline constexpr std::uint64_t kMaxExportMeasures = 100'000;

class MusicXmlAdapter final : public IoAdapter {
  public:
    std::string_view id() const override { return "musicxml"; }
    // For `Auto` and `MusicXml` only: confidence 95 when the bytes decode and
    // the text holds "score-partwise" or "score-timewise".
    std::optional<ProbeResult> probe(std::span<const std::uint8_t> bytes,
                                     const FormatHint& hint) const override;
    // `import_musicxml`, finished with the unvoiced-note filter and the
    // lyric unrolling allowed.
    [[nodiscard]] std::expected<ImportResult, IoError> import_score(
        std::span<const std::uint8_t> bytes, const ImportOptions& options) const override;
    // `surface::musicxml::score_to_musicxml` as bytes; a score of more than
    // `kMaxExportMeasures` measures fails, naming how many it needs. Notes
    // written off the notation grid give the warning "off-grid-notes" "{n}
    // notes are off the notation grid; the score shows them as tied short
    // values".
    [[nodiscard]] std::expected<ExportResult, IoError> export_score(
        const score::ScoreDocument& document, const FormatHint& hint) const override;
};

}  // namespace velmora::im_export::musicxml
