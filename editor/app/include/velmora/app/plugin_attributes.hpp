#pragma once

#include <span>
#include <string_view>
#include <vector>

#include "velmora/app_state/plugin_attribute_row.hpp"
#include "velmora/plugin/control.hpp"

namespace velmora::app {

// The key of the hidden row that gives a post-pitch package without controls
// its layer switch.
inline constexpr std::string_view layer_row_key = "_layer";

// The inspector's rows of one package: one per control, in order, each
// carrying the package's id, name, post-pitch flag and the enabled state a
// new layer of it gets. A post-pitch package without controls gets exactly
// the hidden layer row instead: key "_layer", label "Active", a boolean
// defaulting to true, no choices, cache scope "f0_and_later", the package's
// name as group and the stage "pitch".
[[nodiscard]] std::vector<app_state::PluginAttributeRow> attributes_from_package(
    std::string_view id, std::string_view name, std::span<const plugin::PluginControl> controls,
    bool post_pitch, bool layer_default);

}  // namespace velmora::app
