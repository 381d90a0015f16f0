/*
 * Decides which post-pitch plugin layers a voice gets, from the choice in its cast or, when the
 * cast makes none, from the enabled packages.
 */
#include "voice_layers.hpp"

#include <algorithm>

#include "velmora/plugin/roles.hpp"

namespace velmora::project {

std::vector<track::PluginLayer> voice_layers(const score::VocalCast& cast,
                                             std::string_view language_package_id,
                                             const plugins::store::PluginRegistry& registry) {
    // Tested first, because an empty list without the flag falls through to the registry's
    // packages below.
    if (cast.plugin_layers.empty() && cast.plugin_layers_explicit) {
        return {};
    }

    std::vector<track::PluginLayer> layers;
    if (!cast.plugin_layers.empty()) {
        layers.reserve(cast.plugin_layers.size());
        for (const track::PluginLayer& layer : cast.plugin_layers) {
            const bool installed = std::ranges::any_of(
                registry.records, [&](const plugins::store::PluginRecord& record) {
                    return record.enabled && record.manifest.id == layer.package_id;
                });
            // A layer whose package is missing or disabled is switched off and not dropped, so the
            // list keeps its length and order.
            layers.push_back({layer.package_id, layer.enabled && installed});
        }
        return layers;
    }
    for (const plugins::store::PluginRecord& record : registry.records) {
        if (!record.enabled || !record.describe.offers_post_pitch()) {
            continue;
        }
        // Otherwise another language's package would add its layer to this voice.
        if (record.manifest.role == plugin::PackageRole::Language &&
            record.describe.id != language_package_id) {
            continue;
        }
        layers.push_back({record.manifest.id, true});
    }
    return layers;
}

}  // namespace velmora::project
