#pragma once

// The built-in MIDI adapter of the import and export registry.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string_view>

#include "velmora/im_export/io_adapter.hpp"

namespace velmora::im_export::midi {

// Id "midi", label "MIDI".
class MidiAdapter final : public IoAdapter {
  public:
    std::string_view id() const override;
    // For the hints `Auto` and `Midi` only: confidence 100 when the bytes
    // begin with "MThd".
    std::optional<ProbeResult> probe(std::span<const std::uint8_t> bytes,
                                     const FormatHint& hint) const override;
    // `import_midi_with_auto_slur` without slurs, its failure as `Failed`
    // with its text; then `finish_import`, which infers the slurs when the
    // options ask for them, with neither MusicXML step.
    [[nodiscard]] std::expected<ImportResult, IoError> import_score(
        std::span<const std::uint8_t> bytes, const ImportOptions& options) const override;
    // `export_midi`, its failure as `Failed` with its text; no warnings.
    [[nodiscard]] std::expected<ExportResult, IoError> export_score(
        const score::ScoreDocument& document, const FormatHint& hint) const override;
};

}  // namespace velmora::im_export::midi
