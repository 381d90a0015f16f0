/*
 * Runs a plugin member as a score format: file bytes become a ScoreDocument, or the reverse. Both
 * directions first pass `callable`, then invoke the plugin's hook with a context built from the
 * stored format, then decode the JSON answer; an error at one step ends the call and is returned.
 * Imports also go through `finish_import`, which applies the caller's options. The stored format's
 * id and label are stamped on every result.
 */
#include "velmora/im_export/plugin_io_adapter.hpp"

#include <fmt/format.h>

#include "velmora/base/try.hpp"
#include "velmora/im_export/finish_import.hpp"
#include "velmora/im_export/plugin_call/plugin_io_call.hpp"
#include "velmora/im_export/plugin_call/plugin_io_wire.hpp"

namespace velmora::im_export {

namespace {

// The checks before either call: the direction, then the package folder.
std::expected<void, IoError> callable(const PluginIoFormat& format, bool can,
                                      std::string_view direction) {
    // Direction comes first, so a format lacking both the direction and a folder reports the
    // direction.
    if (!can) {
        return std::unexpected(
            IoError::unsupported(fmt::format("adapter `{}` does not {}", format.id, direction)));
    }
    if (format.package_dir.empty()) {
        return std::unexpected(
            IoError::unsupported(fmt::format("adapter `{}` has no package directory", format.id)));
    }
    return {};
}

}  // namespace

PluginIoAdapter PluginIoAdapter::from_format(const PluginIoFormat& format) {
    return PluginIoAdapter(format);
}

// The bytes are never looked at: only an Adapter hint with exactly this id gets an answer, so
// automatic detection passes plugins by.
std::optional<ProbeResult> PluginIoAdapter::probe(std::span<const std::uint8_t> /*bytes*/,
                                                  const FormatHint& hint) const {
    const auto* named = std::get_if<FormatHint::Adapter>(&hint);
    if (named == nullptr || named->id != format_.id) {
        return std::nullopt;
    }
    return ProbeResult{format_.id, format_.label, 100};
}

std::expected<ImportResult, IoError> PluginIoAdapter::import_score(
    std::span<const std::uint8_t> bytes, const ImportOptions& options) const {
    VELMORA_TRY_VOID(callable(format_, format_.can_import, "import"));
    VELMORA_TRY(const json::Value answer,
                plugin_call::invoke_plugin_io(
                    format_.package_dir, plugin_call::Hook::Import, format_.member,
                    plugin_call::import_context(format_, bytes), bytes, format_.files));
    VELMORA_TRY(score::ScoreDocument document, plugin_call::document_from_answer(answer));
    // With both flags false, `filter_unvoiced_notes` and `unroll_lyrics` have no effect on a
    // plugin's notes; the channel, cast, language and melisma options still apply.
    FinishedImport finished =
        finish_import(std::move(document), plugin_call::answer_warnings(answer), options,
                      /*allow_unvoiced_filter=*/false, /*allow_lyric_unroll=*/false);
    return ImportResult{std::move(finished.document), std::move(finished.warnings), format_.id,
                        format_.label};
}

std::expected<ExportResult, IoError> PluginIoAdapter::export_score(
    const score::ScoreDocument& document, const FormatHint& /*hint*/) const {
    VELMORA_TRY_VOID(callable(format_, format_.can_export, "export"));
    // There is no input file on export, hence the nullopt; the document travels in the context.
    VELMORA_TRY(const json::Value answer,
                plugin_call::invoke_plugin_io(
                    format_.package_dir, plugin_call::Hook::Export, format_.member,
                    plugin_call::export_context(format_, document), std::nullopt, format_.files));
    VELMORA_TRY(std::vector<std::uint8_t> bytes, plugin_call::export_bytes(answer));
    return ExportResult{std::move(bytes), plugin_call::answer_warnings(answer), format_.id,
                        format_.label};
}

}  // namespace velmora::im_export
