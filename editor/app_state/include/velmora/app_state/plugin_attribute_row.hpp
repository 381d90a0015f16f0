#pragma once

#include <string>

#include "velmora/plugin/control.hpp"

namespace velmora::app_state {

// One user control of a loaded plugin package, as the inspector shows it.
struct PluginAttributeRow {
    plugin::PluginControl control;
    std::string package_id;           // the package that owns the control
    std::string package_name;         // its display name
    bool post_pitch_package = false;  // the package offers the post-pitch operation
    // The enabled state of the layer the inspector adds to a cast for this package.
    bool default_enabled = false;
};

}  // namespace velmora::app_state
