/*
 * Starts a plugin import or export from a package directory. The manifest is read and checked
 * first, the entry script is then loaded through the store's verification, and both are packed
 * into a HookCall for run_plugin_hook. Each stage returns on its first failure, so no plugin code
 * runs unless the manifest and the entry were both accepted.
 */
#include "velmora/im_export/plugin_call/plugin_io_call.hpp"

#include <fmt/format.h>

#include <utility>

#include "velmora/base/fs.hpp"
#include "velmora/base/try.hpp"
#include "velmora/base/unicode.hpp"
#include "velmora/im_export/plugin_call/plugin_hook.hpp"
#include "velmora/plugin/manifest.hpp"
#include "velmora/plugins/store/plugin_record.hpp"
#include "velmora/plugins/store/verified_entry.hpp"

namespace velmora::im_export::plugin_call {

namespace {

namespace fs = std::filesystem;
using plugins::store::StoreError;

IoError read_failure(const fs::path& path, std::string_view error) {
    return IoError::failed(fmt::format("read {}: {}", base::path_text(path), error));
}

std::expected<plugin::PluginManifest, IoError> read_manifest(const fs::path& package_dir) {
    const fs::path path = package_dir / "plugin.toml";
    // The size limit applies while reading, so an oversized plugin.toml is refused before it
    // reaches the parser.
    auto text = base::read_file(path, plugin::kMaxManifestBytes);
    if (!text) {
        return std::unexpected(read_failure(path, text.error().cause.message()));
    }
    // Checked ahead of parsing so that bad encoding is reported as a read failure with the path,
    // not as a manifest syntax error.
    if (auto valid = base::validate_utf8(*text); !valid) {
        return std::unexpected(read_failure(path, valid.error().display()));
    }
    auto manifest = plugin::parse_manifest(*text);
    if (!manifest) {
        return std::unexpected(
            IoError::failed(fmt::format("plugin.toml: {}", manifest.error().display())));
    }
    return std::move(*manifest);
}

// Rewords the store's errors for import and export users; kinds without a case here keep the
// store's own text.
IoError entry_failure(std::string_view entry, const StoreError& error) {
    if (const auto* refused = error.get_if<StoreError::EntryRefused>()) {
        const plugins::store::PathRefusal& refusal = refused->refusal;
        // A path that could not be resolved says nothing about where it leads, so it is reported
        // as a read failure with its cause. Other refusals get the message about staying inside
        // the package.
        if (refusal.kind == plugins::store::PathRefusal::Kind::Unresolved) {
            return read_failure(refusal.resolved, refusal.cause.message());
        }
        return IoError::failed(
            fmt::format("plugin entry `{}` must stay inside its package", entry));
    }
    if (const auto* unreadable = error.get_if<StoreError::EntryUnreadable>()) {
        return read_failure(unreadable->path, unreadable->cause.message());
    }
    if (const auto* mismatch = error.get_if<StoreError::EntryDigestMismatch>()) {
        return IoError::failed(fmt::format("plugin entry hash mismatch: plugin.toml {}, actual {}",
                                           mismatch->expected, mismatch->actual));
    }
    if (const auto* not_utf8 = error.get_if<StoreError::EntryNotUtf8>()) {
        return read_failure(not_utf8->path, not_utf8->error.display());
    }
    return IoError::failed(error.display());
}

}  // namespace

std::expected<json::Value, IoError> invoke_plugin_io(
    const fs::path& package_dir, Hook hook, const std::optional<std::string>& target,
    json::Value context, std::optional<std::span<const std::uint8_t>> input,
    const plugins::files::GuestFiles& files, std::chrono::milliseconds budget) {
    plugins::store::PluginRecord package;
    package.dir = package_dir;
    // The record needs its manifest before read_verified_entry is called, since that call receives
    // nothing but the record.
    VELMORA_TRY(package.manifest, read_manifest(package_dir));
    // Used here only to name the entry in error messages; a manifest without one is described as
    // plugin.iife.js.
    const std::string entry = package.manifest.entry.value_or("plugin.iife.js");
    auto verified = plugins::store::read_verified_entry(package);
    if (!verified) {
        return std::unexpected(entry_failure(entry, verified.error()));
    }

    HookCall call;
    call.hook = hook;
    call.package_id = package.manifest.id;
    // The script that runs is the text returned by the verified read. Reading the file again here
    // could pick up different contents.
    call.entry = std::move(verified->text);
    call.target = target;
    call.context = std::move(context);
    // The input is a span over the caller's memory, which must stay alive until this call returns.
    call.input = input;
    call.files = files;
    return run_plugin_hook(call, budget);
}

}  // namespace velmora::im_export::plugin_call
