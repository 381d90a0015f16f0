#pragma once

#include <string>
#include <vector>

#include "velmora/app_state/plugin_attribute_row.hpp"
#include "velmora/surface/sorvane_nozzle.hpp"
#include "velmora/surface/timing_ux_options.hpp"

namespace velmora::app {

// What the language reload takes from the active cast's module.
struct LanguageModuleReading {
    // The module's display options, or the built-in toggle when it cannot answer.
    surface::TimingUxOptions timing_ux;
    // The package the module came from, else its manifest's module id.
    std::string module_id;
    // attributes_from_package of the module, its layers enabled by default.
    std::vector<app_state::PluginAttributeRow> rows;
    // "Language module · {module id} · {manifest module id} v{version}".
    std::string status;
};

// Asks the module for its display options, its describe answer and its
// controls, each in a fresh guest runtime. A failed describe names the
// package by its id and offers no post-pitch layer; failed controls give no
// rows of their own.
[[nodiscard]] LanguageModuleReading read_language_module(const surface::SorvaneNozzle& module);

}  // namespace velmora::app
