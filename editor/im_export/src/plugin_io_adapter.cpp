#include "velmora/im_export/plugin_io_adapter.hpp"

#include <fmt/format.h>

namespace velmora::im_export {

namespace {

IoError not_available(std::string_view id) {
    return IoError::failed(
        fmt::format("adapter `{}`: plugin format calls are not available in this build", id));
}

}  // namespace

PluginIoAdapter PluginIoAdapter::from_format(const PluginIoFormat& format) {
    return PluginIoAdapter(format);
}

std::optional<ProbeResult> PluginIoAdapter::probe(std::span<const std::uint8_t> /*bytes*/,
                                                  const FormatHint& hint) const {
    const auto* named = std::get_if<FormatHint::Adapter>(&hint);
    if (named == nullptr || named->id != format_.id) {
        return std::nullopt;
    }
    return ProbeResult{format_.id, format_.label, 100};
}

std::expected<ImportResult, IoError> PluginIoAdapter::import_score(
    std::span<const std::uint8_t> /*bytes*/, const ImportOptions& /*options*/) const {
    if (!format_.can_import) {
        return std::unexpected(
            IoError::unsupported(fmt::format("adapter `{}` does not import", format_.id)));
    }
    if (format_.package_dir.empty()) {
        return std::unexpected(
            IoError::unsupported(fmt::format("adapter `{}` has no package directory", format_.id)));
    }
    return std::unexpected(not_available(format_.id));
}

std::expected<ExportResult, IoError> PluginIoAdapter::export_score(
    const score::ScoreDocument& /*document*/, const FormatHint& /*hint*/) const {
    if (!format_.can_export) {
        return std::unexpected(
            IoError::unsupported(fmt::format("adapter `{}` does not export", format_.id)));
    }
    if (format_.package_dir.empty()) {
        return std::unexpected(
            IoError::unsupported(fmt::format("adapter `{}` has no package directory", format_.id)));
    }
    return std::unexpected(not_available(format_.id));
}

}  // namespace velmora::im_export
