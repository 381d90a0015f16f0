/*
 * Moves presets out of and into a voice cast. Capture copies the layer stack and keeps only
 * parameters that belong to it; application clears what the preset governs, then inserts the
 * preset's values and swaps the stack. Both use the catalogue to tell pitch controls from a
 * package's other parameters, which stay in the cast untouched.
 */
#include <set>
#include <string>

#include "velmora/f0fxp/preset.hpp"

namespace velmora::f0fxp {

F0FxPreset F0FxPreset::from_cast(const score::VocalCast& cast, const F0FxCatalog& catalog) {
    F0FxPreset preset;
    std::set<std::string, std::less<>> layer_ids;
    for (const track::PluginLayer& layer : cast.plugin_layers) {
        preset.layers.push_back(F0FxLayer{layer.package_id, layer.enabled});
        layer_ids.insert(layer.package_id);
    }
    for (const auto& [package_id, values] : cast.plugin_parameters) {
        if (!layer_ids.contains(package_id)) {
            continue;
        }
        // Created before filtering, so a layer whose keys are all dropped still gets an empty map.
        auto& kept = preset.parameters[package_id];
        const F0FxCatalog::Controls* controls = catalog.find(package_id);
        if (!controls) {
            kept = values;
            continue;
        }
        for (const auto& [key, value] : values) {
            if (controls->contains(key)) {
                kept.emplace(key, value);
            }
        }
    }
    return preset;
}

void F0FxPreset::apply_to_cast(score::VocalCast& cast, const F0FxCatalog& catalog) const {
    track::PluginParameters& cast_parameters = cast.plugin_parameters;
    // Has to run while the cast still holds its old layers, since they alone tell which unknown
    // packages were effects. Parameters of an unknown package that is no layer survive.
    for (const track::PluginLayer& layer : cast.plugin_layers) {
        if (!catalog.find(layer.package_id)) {
            cast_parameters.erase(layer.package_id);
        }
    }
    for (const auto& [package_id, controls] : catalog.packages()) {
        // With no controls there is nothing to remove, and skipping keeps an entry that was
        // already empty.
        if (controls.empty()) {
            continue;
        }
        auto entry = cast_parameters.find(package_id);
        if (entry == cast_parameters.end()) {
            continue;
        }
        std::erase_if(entry->second,
                      [&](const auto& parameter) { return controls.contains(parameter.first); });
        if (entry->second.empty()) {
            cast_parameters.erase(entry);
        }
    }
    // Merges by key: with depth and internal in the cast and depth in the preset, depth is
    // replaced and internal stays.
    for (const auto& [package_id, values] : parameters) {
        auto& target = cast_parameters[package_id];
        for (const auto& [key, value] : values) {
            target.insert_or_assign(key, value);
        }
    }
    cast.plugin_layers.clear();
    for (const F0FxLayer& layer : layers) {
        cast.plugin_layers.push_back(track::PluginLayer{layer.package_id, layer.enabled});
    }
    cast.plugin_layers_explicit = true;
}

}  // namespace velmora::f0fxp
