#pragma once

// The interface every score import and export adapter implements, and the
// records it exchanges with its callers.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "velmora/im_export/format_hint.hpp"
#include "velmora/im_export/import_options.hpp"
#include "velmora/im_export/io_error.hpp"
#include "velmora/score/document.hpp"

namespace velmora::im_export {

// An adapter's answer to a probe: it can read the bytes, this sure.
struct ProbeResult {
    std::string id;               // the answering adapter's id
    std::string label;            // "MIDI", "MusicXML" or a plugin format's label
    std::uint8_t confidence = 0;  // higher wins

    bool operator==(const ProbeResult&) const = default;
};

struct ImportResult {
    score::ScoreDocument document;
    std::vector<IoWarning> warnings;
    std::string adapter_id;  // the importing adapter, "midi" for example
    std::string label;       // its label, "MIDI" for example

    bool operator==(const ImportResult&) const = default;
};

struct ExportResult {
    std::vector<std::uint8_t> bytes;  // the whole file
    std::vector<IoWarning> warnings;
    std::string adapter_id;
    std::string label;

    bool operator==(const ExportResult&) const = default;
};

// One import and export format. Adapters hold no mutable state and are
// shared through `std::shared_ptr<const IoAdapter>`.
class IoAdapter {
  public:
    virtual ~IoAdapter() = default;

    // Unique within one registry: "midi", "musicxml", or a plugin format's id.
    virtual std::string_view id() const = 0;
    // Whether this adapter reads the bytes, and how sure it is.
    virtual std::optional<ProbeResult> probe(std::span<const std::uint8_t> bytes,
                                             const FormatHint& hint) const = 0;
    [[nodiscard]] virtual std::expected<ImportResult, IoError> import_score(
        std::span<const std::uint8_t> bytes, const ImportOptions& options) const = 0;
    [[nodiscard]] virtual std::expected<ExportResult, IoError> export_score(
        const score::ScoreDocument& document, const FormatHint& hint) const = 0;

  protected:
    IoAdapter() = default;
    IoAdapter(const IoAdapter&) = default;
    IoAdapter& operator=(const IoAdapter&) = default;
};

}  // namespace velmora::im_export
