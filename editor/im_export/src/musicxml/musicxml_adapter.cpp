/*
 * Offers MusicXML through the adapter's three operations: probe, import and export. Probing
 * decodes the bytes and searches the text for a score's root element name. Import runs
 * `import_musicxml` and passes its document and warnings on through `finish_import`. Export first
 * checks how many measures the score would fill, then writes the text and reports notes off the
 * grid as a warning.
 */
#include "velmora/im_export/musicxml/musicxml_adapter.hpp"

#include <fmt/format.h>

#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "velmora/base/try.hpp"
#include "velmora/im_export/finish_import.hpp"
#include "velmora/im_export/musicxml/decode.hpp"
#include "velmora/im_export/musicxml/import.hpp"
#include "velmora/surface/musicxml/score_to_musicxml.hpp"

namespace velmora::im_export::musicxml {

namespace {

constexpr std::string_view kId = "musicxml";
constexpr std::string_view kLabel = "MusicXML";

}  // namespace

std::optional<ProbeResult> MusicXmlAdapter::probe(std::span<const std::uint8_t> bytes,
                                                  const FormatHint& hint) const {
    // With a hint for another format the bytes are not even decoded.
    if (!std::holds_alternative<FormatHint::Auto>(hint) &&
        !std::holds_alternative<FormatHint::MusicXml>(hint)) {
        return std::nullopt;
    }
    const auto text = decode_musicxml_text(bytes);
    // A plain text search, so probing needs no XML parse. Bytes that don't decode count as no
    // match, not as an error.
    if (!text || (text->find("score-partwise") == std::string::npos &&
                  text->find("score-timewise") == std::string::npos)) {
        return std::nullopt;
    }
    return ProbeResult{std::string(kId), std::string(kLabel), 95};
}

std::expected<ImportResult, IoError> MusicXmlAdapter::import_score(
    std::span<const std::uint8_t> bytes, const ImportOptions& options) const {
    VELMORA_TRY(MusicXmlImport imported, import_musicxml(bytes));
    FinishedImport finished = finish_import(std::move(imported.document),
                                            std::move(imported.warnings), options, true, true);
    return ImportResult{std::move(finished.document), std::move(finished.warnings),
                        std::string(kId), std::string(kLabel)};
}

std::expected<ExportResult, IoError> MusicXmlAdapter::export_score(
    const score::ScoreDocument& document, const FormatHint& /*hint*/) const {
    // Every measure is written out, so a note of millions of bars (a MIDI
    // file at a tick a quarter may hold one) would take gigabytes and hang
    // the export: such a score is refused before anything is written.
    const std::uint64_t bar = surface::musicxml::measure_ticks(document);
    // Rounded up, so a bar only partly filled counts. With 1920 ticks a bar, a last tick of 1920
    // gives 3839 / 1920 = 1 and 1921 gives 3840 / 1920 = 2. The sum is made in 64 bits, as a tick
    // near the 32-bit limit would wrap.
    const std::uint64_t measures = (std::uint64_t{document.max_tick()} + bar - 1) / bar;
    // A score of exactly `kMaxExportMeasures` is still written.
    if (measures > kMaxExportMeasures) {
        return std::unexpected(IoError::failed(
            fmt::format("the score runs to {} measures; a MusicXML export writes at most {}",
                        measures, kMaxExportMeasures)));
    }
    const surface::musicxml::MusicXmlText written = surface::musicxml::write_musicxml(document);
    std::vector<IoWarning> warnings;
    // Off-grid notes don't fail the export; the caller gets the text along with the warning.
    if (written.off_grid_notes > 0) {
        warnings.push_back(IoWarning{
            "off-grid-notes",
            fmt::format("{} notes are off the notation grid; the score shows them as tied short "
                        "values",
                        written.off_grid_notes)});
    }
    return ExportResult{std::vector<std::uint8_t>(written.text.begin(), written.text.end()),
                        std::move(warnings), std::string(kId), std::string(kLabel)};
}

}  // namespace velmora::im_export::musicxml
