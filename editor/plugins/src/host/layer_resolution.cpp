/*
 * Works out which packages' scripts process a voice track after pitch, and in what order, and
 * loads the script of each. candidates() picks the ids, from the track's own layer list or,
 * failing that, from the installed packages; resolve_layers() then checks each id against its
 * record and reads the entry. A layer that fails a check is logged and left out, so the result may
 * be shorter than the candidate list but keeps its order.
 */
#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "velmora/base/log.hpp"
#include "velmora/plugins/host/post_pitch_layers.hpp"
#include "velmora/plugins/store/verified_entry.hpp"

namespace velmora::plugins::host {

namespace {

using Record = store::PluginRecord;

void warn(std::string_view message, std::string_view package_id) {
    base::log_event(base::LogLevel::Warn, post_pitch_log_target, message,
                    {base::LogField("package_id", package_id)});
}

void warn(std::string_view message, std::string_view package_id, const base::LogField& extra) {
    base::log_event(base::LogLevel::Warn, post_pitch_log_target, message,
                    {base::LogField("package_id", package_id), extra});
}

bool is_language(const Record& record) {
    return record.describe.role == plugin::PackageRole::Language;
}

// A non-empty list on the track decides alone: its enabled layers are taken in the order written,
// repeats included, without looking at the records. If each of them is switched off the result is
// empty, and no automatic choice follows.
std::vector<std::string> candidates(std::span<const Record> records,
                                    const velmora::track::VocalTrackDefinition& definition) {
    std::vector<std::string> ids;
    if (!definition.plugin_layers.empty()) {
        for (const velmora::track::PluginLayer& layer : definition.plugin_layers) {
            if (layer.enabled) {
                ids.push_back(layer.package_id);
            }
        }
        return ids;
    }
    // An empty list marked explicit means no layers at all; without this return it would fall
    // through to the automatic choice.
    if (definition.plugin_layers_explicit) {
        return ids;
    }
    std::vector<std::reference_wrapper<const Record>> chosen;
    for (const Record& record : records) {
        // A language package joins automatically only when it is the language module the track
        // names; other packages need only be enabled and offer the operation.
        if (record.enabled && record.describe.offers_post_pitch() &&
            (!is_language(record) || record.describe.id == definition.language_module_id)) {
            chosen.emplace_back(record);
        }
    }
    // Lower `order` first, ties by id: (10, "b"), (10, "a"), (5, "z") become z, a, b.
    std::ranges::stable_sort(chosen, [](const Record& a, const Record& b) {
        if (a.manifest.order != b.manifest.order) {
            return a.manifest.order < b.manifest.order;
        }
        return a.manifest.id < b.manifest.id;
    });
    for (const Record& record : chosen) {
        ids.push_back(record.manifest.id);
    }
    return ids;
}

}  // namespace

std::vector<GuestLayer> resolve_layers(std::span<const Record> records,
                                       const velmora::track::VocalTrackDefinition& definition) {
    // The keys are views into the records, which must outlive the map. When two records share an
    // id, the later one is used.
    std::map<std::string_view, const Record*> by_id;
    for (const Record& record : records) {
        by_id.insert_or_assign(record.manifest.id, &record);
    }

    std::vector<GuestLayer> layers;
    for (const std::string& id : candidates(records, definition)) {
        const auto found = by_id.find(id);
        if (found == by_id.end()) {
            warn("post-pitch layer enabled but package not discovered on disk", id);
            continue;
        }
        const Record& record = *found->second;
        // read_verified_entry expects its callers to have made this check first.
        if (!record.runnable()) {
            warn("post-pitch layer failed digest verification", id);
            continue;
        }
        // Automatic candidates have passed this test and the next already; ids from the track's
        // own list have not.
        if (!record.enabled) {
            warn("post-pitch layer is globally disabled", id);
            continue;
        }
        if (!record.describe.offers_post_pitch()) {
            warn("plugin does not describe a postPitch operation", id);
            continue;
        }
        if (is_language(record) && definition.language_module_id != id) {
            warn("language-owned post-pitch layer does not match this voice", id,
                 base::LogField("selected_language_package",
                                definition.language_module_id.value_or("none")));
            continue;
        }
        // Left until last, so that no script is read for a layer the checks above rule out. The
        // digest is compared again here because the file may have changed since the record was
        // loaded.
        auto entry = store::read_verified_entry(record);
        if (!entry) {
            if (entry.error().is<store::StoreError::EntryDigestMismatch>()) {
                warn("post-pitch layer failed digest verification", id);
            } else {
                // Used only for the log. value_or returns a temporary, whose life the reference
                // extends to the end of the block.
                const std::string& entry_name = record.manifest.entry.value_or("plugin.iife.js");
                warn("post-pitch guest entry unreadable", id,
                     base::LogField("path", (record.dir / entry_name).string()));
            }
            continue;
        }

        GuestLayer layer;
        layer.package_id = id;
        layer.source = std::move(entry->text);
        layer.files = record.files;
        // A layer for which the track stores no parameters keeps the default value of the field.
        if (const auto parameters = definition.plugin_parameters.find(id);
            parameters != definition.plugin_parameters.end()) {
            layer.parameters = json::Object(parameters->second.begin(), parameters->second.end());
        }
        layers.push_back(std::move(layer));
    }
    return layers;
}

}  // namespace velmora::plugins::host
