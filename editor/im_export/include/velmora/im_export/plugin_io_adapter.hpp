#pragma once

#include <utility>

#include "velmora/im_export/io_adapter.hpp"
#include "velmora/im_export/plugin_io_format.hpp"

namespace velmora::im_export {

// A plugin package's format in the registry. It takes part in no automatic
// detection: it answers a probe only when asked for by its own id.
class PluginIoAdapter final : public IoAdapter {
  public:
    // An adapter owning a copy of every field of `format`.
    static PluginIoAdapter from_format(const PluginIoFormat& format);

    const PluginIoFormat& format() const { return format_; }

    std::string_view id() const override { return format_.id; }
    // Confidence 100 with the format's label when the hint is `Adapter`
    // carrying exactly this id; no answer otherwise. The bytes are not read.
    std::optional<ProbeResult> probe(std::span<const std::uint8_t> bytes,
                                     const FormatHint& hint) const override;

    // One plugin call each (plugin_call::invoke_plugin_io, production
    // budget), after two checks: Unsupported "adapter `{id}` does not
    // import" (or "export"), then "adapter `{id}` has no package directory".
    // An import sends the import context and the bytes to "onImport", reads
    // the document and the diagnostics from the answer and finishes it
    // (finish_import, neither MusicXML step). An export sends the export
    // context to "onExport"; the hint is not used.
    [[nodiscard]] std::expected<ImportResult, IoError> import_score(
        std::span<const std::uint8_t> bytes, const ImportOptions& options) const override;
    [[nodiscard]] std::expected<ExportResult, IoError> export_score(
        const score::ScoreDocument& document, const FormatHint& hint) const override;

  private:
    explicit PluginIoAdapter(PluginIoFormat format) : format_(std::move(format)) {}

    PluginIoFormat format_;
};

}  // namespace velmora::im_export
