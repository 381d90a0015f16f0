/*
 * Connects the MIDI reader and writer to the common adapter interface. Probing looks at the hint
 * and the first four bytes only, so a damaged file can be accepted there and still fail on import.
 * An import reads the bytes, then passes document and warnings through `finish_import`; an export
 * hands the document to `export_midi`. Errors of either side become `IoError::failed` with their
 * display text.
 */
#include "velmora/im_export/midi/adapter.hpp"

#include <algorithm>
#include <utility>
#include <variant>
#include <vector>

#include "velmora/im_export/finish_import.hpp"
#include "velmora/im_export/midi/export.hpp"
#include "velmora/im_export/midi/import.hpp"

namespace velmora::im_export::midi {

namespace {

constexpr std::string_view kId = "midi";
constexpr std::string_view kLabel = "MIDI";
constexpr std::uint8_t kConfidence = 100;

}  // namespace

std::string_view MidiAdapter::id() const {
    return kId;
}

std::optional<ProbeResult> MidiAdapter::probe(std::span<const std::uint8_t> bytes,
                                              const FormatHint& hint) const {
    if (!std::holds_alternative<FormatHint::Auto>(hint) &&
        !std::holds_alternative<FormatHint::Midi>(hint)) {
        return std::nullopt;
    }
    constexpr std::uint8_t kMagic[] = {'M', 'T', 'h', 'd'};
    // The size is tested first because `first(4)` needs at least four bytes; shorter or empty
    // input gives no answer.
    if (bytes.size() < 4 || !std::ranges::equal(bytes.first(4), kMagic)) {
        return std::nullopt;
    }
    return ProbeResult{std::string(kId), std::string(kLabel), kConfidence};
}

std::expected<ImportResult, IoError> MidiAdapter::import_score(std::span<const std::uint8_t> bytes,
                                                               const ImportOptions& options) const {
    // With `auto_slur` false the reader skips `infer_melisma_slurs`, so the document comes back
    // without slurs inferred from melismas.
    std::expected<MidiImport, MidiImportError> read =
        import_midi_reporting(bytes, /*auto_slur=*/false);
    if (!read) {
        return std::unexpected(IoError::failed(read.error().display()));
    }
    FinishedImport finished =
        finish_import(std::move(read->document), std::move(read->warnings), options,
                      /*allow_unvoiced_filter=*/false,
                      /*allow_lyric_unroll=*/false);
    return ImportResult{std::move(finished.document), std::move(finished.warnings),
                        std::string(kId), std::string(kLabel)};
}

std::expected<ExportResult, IoError> MidiAdapter::export_score(const score::ScoreDocument& document,
                                                               const FormatHint& /*hint*/) const {
    std::expected<std::vector<std::uint8_t>, SmfWriteError> bytes = export_midi(document);
    if (!bytes) {
        return std::unexpected(IoError::failed(bytes.error().display()));
    }
    // The warning list is empty: what `export_midi` clamps or rescales is not reported to the
    // caller.
    return ExportResult{std::move(*bytes), {}, std::string(kId), std::string(kLabel)};
}

}  // namespace velmora::im_export::midi
