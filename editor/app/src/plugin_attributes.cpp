/*
 * Turns a package's controls into attribute rows, each carrying the package's id, name and flags.
 */
#include "velmora/app/plugin_attributes.hpp"

#include <string>

namespace velmora::app {

std::vector<app_state::PluginAttributeRow> attributes_from_package(
    std::string_view id, std::string_view name, std::span<const plugin::PluginControl> controls,
    bool post_pitch, bool layer_default) {
    const auto row = [&](plugin::PluginControl control) {
        return app_state::PluginAttributeRow{std::move(control), std::string(id), std::string(name),
                                             post_pitch, layer_default};
    };
    std::vector<app_state::PluginAttributeRow> rows;
    rows.reserve(controls.size() + 1);
    for (const plugin::PluginControl& control : controls) {
        rows.push_back(row(control));
    }
    // A post-pitch package without controls still gets one row: an Active switch, on by default.
    // With two controls the result is those two rows and no switch; with no controls and
    // post_pitch false it is empty.
    if (post_pitch && rows.empty()) {
        plugin::PluginControl layer;
        layer.key = std::string(layer_row_key);
        layer.label = "Active";
        layer.control_type = plugin::PluginControlType::Boolean;
        layer.default_value = json::Value(true);
        layer.cache_scope = plugin::PluginCacheScope::F0AndLater;
        layer.group = std::string(name);
        layer.stages = {"pitch"};
        rows.push_back(row(std::move(layer)));
    }
    return rows;
}

}  // namespace velmora::app
