/*
 * Holds the steps shared by plugin calls: opening a guest session, parsing its answer, and wording
 * failures as IoError. Messages carry the hook name where it helps tell an import from an export.
 */
#include "velmora/im_export/plugin_call/call_rules.hpp"

#include <fmt/format.h>

#include <utility>

#include "velmora/json/parse.hpp"
#include "velmora/plugin/error.hpp"
#include "velmora/plugins/host/host_prelude.hpp"

namespace velmora::im_export::plugin_call {

namespace host = plugins::host;

std::string_view hook_name(Hook hook) {
    return hook == Hook::Import ? "onImport" : "onExport";
}

IoError quickjs_failure(Hook hook, const plugins::GuestError& error) {
    return IoError::failed(fmt::format("plugin QuickJS ({}): {}", hook_name(hook), error.detail()));
}

IoError setup_failure(Hook hook, const host::SetupFailure& failure) {
    // The failure is const, so a copy is switched to the detailed form before it is displayed.
    host::SetupFailure detailed = failure;
    detailed.form = plugins::ErrorForm::Detail;
    // These two steps fail before any hook-specific work, so their message goes out without the
    // hook prefix. The match is on the exact step text, so a reworded step would silently gain the
    // prefix.
    if (failure.step == "create QuickJS runtime" || failure.step == "create QuickJS context") {
        return IoError::failed(detailed.display());
    }
    return IoError::failed(
        fmt::format("plugin QuickJS ({}): {}", hook_name(hook), detailed.display()));
}

IoError response_json_failure(const json::Error& error) {
    return IoError::failed(
        plugin::PluginProtocolError(plugin::PluginProtocolError::ResponseJson{error.to_string()})
            .display());
}

std::expected<host::GuestSession, IoError> open_session(
    Hook hook, std::span<const plugins::files::GuestFilesEntry> files,
    std::chrono::milliseconds budget) {
    const host::SessionSetup setup{{}, host::host_prelude(), files};
    auto session = host::GuestSession::open(host::Profile::import_export(budget), setup);
    if (!session) {
        return std::unexpected(setup_failure(hook, session.error()));
    }
    // The session is a named expected, so it has to be moved out explicitly.
    return std::move(*session);
}

std::expected<json::Value, IoError> parse_answer(std::string_view text) {
    auto value = json::parse(text);
    if (!value) {
        return std::unexpected(response_json_failure(value.error()));
    }
    return std::move(*value);
}

}  // namespace velmora::im_export::plugin_call
