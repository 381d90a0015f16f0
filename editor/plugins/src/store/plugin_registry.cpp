/*
 * Builds the list of installed packages from the plugins folder. load_registry reads the state
 * file first, because load_package needs its enable choices, then lists the folder, sorts the
 * entries and loads the directories one by one, gathering warnings in the registry. Records are
 * collected by id, so an id appears once and the list comes out in id order. language_plugins
 * picks the enabled language packages from a finished registry.
 */
#include "velmora/plugins/store/plugin_registry.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <system_error>

#include "velmora/base/fs.hpp"
#include "velmora/plugins/store/plugin_warning.hpp"

namespace velmora::plugins::store {

namespace fs = std::filesystem;

std::vector<diagnostics::ParsedLogLine> PluginRegistry::diagnostics_for_log() const {
    return diagnostics;
}

PluginRegistry load_registry(const paths::AppPaths& app, const LoadOptions& options) {
    return load_registry(app.plugins_dir(), options);
}

PluginRegistry load_registry(const fs::path& plugins_dir, const LoadOptions& options) {
    PluginRegistry registry;
    registry.state = PluginStateFile::load(plugins_dir);

    std::vector<fs::path> entries;
    std::error_code ec;
    fs::directory_iterator listing(plugins_dir, ec);
    if (ec) {
        // A plugins folder that does not exist means no plugins and is not a failure, so the
        // registry comes back empty without a warning.
        if (ec != std::errc::no_such_file_or_directory) {
            plugin_warning(registry.diagnostics,
                           fmt::format("read plugin directory {}: {}", base::path_text(plugins_dir),
                                       ec.message()));
        }
        return registry;
    }
    for (const fs::directory_iterator end; listing != end;) {
        // Stored before the increment, so the entries listed ahead of a failure are still loaded.
        entries.push_back(listing->path());
        listing.increment(ec);
        if (ec) {
            // The listing cannot go on past a failed entry.
            plugin_warning(registry.diagnostics,
                           fmt::format("read plugin directory entry under {}: {}",
                                       base::path_text(plugins_dir), ec.message()));
            break;
        }
    }
    // Name byte order, so that which of two packages with one id survives
    // does not depend on the file system.
    std::sort(entries.begin(), entries.end(), [](const fs::path& a, const fs::path& b) {
        return a.filename().native() < b.filename().native();
    });

    std::map<std::string, PluginRecord> by_id;
    for (const fs::path& entry : entries) {
        // Plain files such as state.toml are passed over silently. So is an entry whose type
        // cannot be read, since is_directory then returns false.
        if (!fs::is_directory(entry, ec)) {
            continue;
        }
        std::optional<PluginRecord> record =
            load_package(entry, registry.state.enabled, registry.diagnostics, options);
        if (record) {
            std::string id = record->manifest.id;
            // The last folder wins: if `a` and `b` both hold id `x`, `b` is loaded second and
            // replaces the record from `a`.
            by_id.insert_or_assign(std::move(id), std::move(*record));
        }
    }
    registry.records.reserve(by_id.size());
    for (auto& [id, record] : by_id) {
        registry.records.push_back(std::move(record));
    }
    return registry;
}

std::vector<std::reference_wrapper<const PluginRecord>> language_plugins(
    const PluginRegistry& registry) {
    // The references point into registry.records, so they are good only while the registry lives
    // and its records stay unchanged.
    std::vector<std::reference_wrapper<const PluginRecord>> modules;
    for (const PluginRecord& record : registry.records) {
        if (record.enabled && record.describe.role == plugin::PackageRole::Language) {
            modules.emplace_back(record);
        }
    }
    std::stable_sort(modules.begin(), modules.end(),
                     [](const PluginRecord& a, const PluginRecord& b) {
                         // Lower order goes first and the id breaks ties: (1, b), (1, a), (0, c)
                         // comes out as c, a, b.
                         if (a.manifest.order != b.manifest.order) {
                             return a.manifest.order < b.manifest.order;
                         }
                         return a.manifest.id < b.manifest.id;
                     });
    return modules;
}

}  // namespace velmora::plugins::store
