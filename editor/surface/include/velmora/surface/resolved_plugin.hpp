#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "velmora/language/module.hpp"
#include "velmora/plugins/files/guest_files.hpp"
#include "velmora/plugins/store/plugin_record.hpp"
#include "velmora/plugins/store/plugin_registry.hpp"
#include "velmora/score/language_id.hpp"
#include "velmora/surface/plan_error.hpp"

namespace velmora::surface {

// A language module's package with its entry script read and checked, ready
// to become a nozzle (SorvaneNozzle::from_resolved).
struct ResolvedPlugin {
    std::string source;  // the entry script, valid UTF-8
    language::LanguageManifest manifest;
    std::string entry_path;  // the package folder joined with the entry, as shown text
    std::string plugin_id;
    plugins::files::GuestFiles files;  // the record's; the bytes are shared
};

// Reads the record's entry script again (the file may have changed since the
// registry was loaded) through the package-relative path rule, digests it and
// checks it against the manifest's `sha256`, case-insensitively and
// untrimmed. The record's own digest is not used. Failures, in order:
//   "read language plugin {entry path}: entry must use a package-relative
//   path" (the path rule: "..", absolute, or resolving outside the package);
//   "read language plugin {entry path}: {system error}" (also a joined path
//   that no longer resolves);
//   "language plugin {id} entry hash mismatch: plugin.toml {as written}, actual {digest}";
//   "language plugin {id} entry is not UTF-8: {validator text}".
// The manifest gets protocol "velmora.language/v2", the package's id and
// version, the digest as source_sha256 and bundle_hash, and no routes.
[[nodiscard]] std::expected<ResolvedPlugin, PlanError> resolve_plugin_record(
    const plugins::store::PluginRecord& record);

// The language plugin discovery takes from a loaded registry, resolved: the
// first enabled language plugin (language_plugins order) that matches; a
// failure of that candidate is returned and no later one is tried.
// By language: the first whose id's tag (language_tag) equals the language;
// none: "no installed language module for {language}".
[[nodiscard]] std::expected<ResolvedPlugin, PlanError> resolve_for_language(
    const plugins::store::PluginRegistry& registry, const score::LanguageId& language);
// By id: the first whose id equals `plugin_id` byte for byte; none:
// "language module missing: {plugin_id}".
[[nodiscard]] std::expected<ResolvedPlugin, PlanError> resolve_for_plugin(
    const plugins::store::PluginRegistry& registry, std::string_view plugin_id);

}  // namespace velmora::surface
