/*
 * Finds an installed language plugin by language or by id and turns its store record into a
 * ResolvedPlugin with the entry's source text, a manifest and the package files. Both lookups
 * share one walk over the registry's language plugins, and the first match has its entry read and
 * verified by the store. Store failures are translated into PlanError messages on the way out.
 */
#include "velmora/surface/resolved_plugin.hpp"

#include <fmt/format.h>

#include <utility>
#include <variant>

#include "velmora/plugins/store/verified_entry.hpp"
#include "velmora/surface/language_tag.hpp"

namespace velmora::surface {

namespace {

namespace store = plugins::store;

// The message names the path when the file could not be read, and the plugin id when its content
// was turned down for a wrong hash or bad UTF-8. Kinds not singled out here fall through to the
// error's own formatting.
PlanError entry_failure(const store::PluginRecord& record, const std::string& entry_path,
                        const store::StoreError& error) {
    const std::string& id = record.manifest.id;
    if (const auto* refused = error.get_if<store::StoreError::EntryRefused>()) {
        // A joined path that cannot be resolved is a file that cannot be read.
        if (refused->refusal.kind == store::PathRefusal::Kind::Unresolved) {
            return PlanError::other(fmt::format("read language plugin {}: {}", entry_path,
                                                refused->refusal.cause.message()));
        }
        return PlanError::other(fmt::format(
            "read language plugin {}: entry must use a package-relative path", entry_path));
    }
    if (const auto* unreadable = error.get_if<store::StoreError::EntryUnreadable>()) {
        return PlanError::other(
            fmt::format("read language plugin {}: {}", entry_path, unreadable->cause.message()));
    }
    if (const auto* mismatch = error.get_if<store::StoreError::EntryDigestMismatch>()) {
        return PlanError::other(
            fmt::format("language plugin {} entry hash mismatch: plugin.toml {}, actual {}", id,
                        mismatch->expected, mismatch->actual));
    }
    if (const auto* not_utf8 = error.get_if<store::StoreError::EntryNotUtf8>()) {
        return PlanError::other(fmt::format("language plugin {} entry is not UTF-8: {}", id,
                                            not_utf8->error.display()));
    }
    return PlanError::other(fmt::format("read language plugin {}: {}", entry_path, error));
}

// The first match decides: if its entry cannot be read, that error is returned and later matching
// records are not tried. The missing text is used only when nothing matches.
template <class Matches>
std::expected<ResolvedPlugin, PlanError> resolve_first(const store::PluginRegistry& registry,
                                                       Matches matches, std::string missing) {
    for (const store::PluginRecord& record : store::language_plugins(registry)) {
        if (matches(record.manifest.id)) {
            return resolve_plugin_record(record);
        }
    }
    return std::unexpected(PlanError::other(std::move(missing)));
}

}  // namespace

std::expected<ResolvedPlugin, PlanError> resolve_plugin_record(const store::PluginRecord& record) {
    // This path serves messages and the ResolvedPlugin; the store is given the record, not this
    // string.
    const std::string entry_path =
        (record.dir / record.manifest.entry.value_or("plugin.iife.js")).string();
    auto entry = store::read_verified_entry(record);
    if (!entry) {
        return std::unexpected(entry_failure(record, entry_path, entry.error()));
    }
    // The fields are filled by position, and the entry's sha256 goes into two of them.
    // SorvaneNozzle::from_resolved later replaces the module id and version with the ones the
    // module describes.
    language::LanguageManifest manifest{"velmora.language/v2",   record.manifest.id,
                                        record.manifest.version, entry->sha256,
                                        entry->sha256,           {}};
    return ResolvedPlugin{std::move(entry->text), std::move(manifest), entry_path,
                          record.manifest.id, record.files};
}

std::expected<ResolvedPlugin, PlanError> resolve_for_language(const store::PluginRegistry& registry,
                                                              const score::LanguageId& language) {
    // An id without a tag gives an empty optional, which compares unequal to a string, so such a
    // plugin is passed over instead of failing the lookup.
    return resolve_first(
        registry,
        [&](std::string_view id) { return language_tag(id) == std::string_view(language.text); },
        fmt::format("no installed language module for {}", language.text));
}

std::expected<ResolvedPlugin, PlanError> resolve_for_plugin(const store::PluginRegistry& registry,
                                                            std::string_view plugin_id) {
    return resolve_first(
        registry, [&](std::string_view id) { return id == plugin_id; },
        fmt::format("language module missing: {}", plugin_id));
}

}  // namespace velmora::surface
