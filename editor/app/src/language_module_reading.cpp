/*
 * Reads what a language module offers into one LanguageModuleReading: its timing options, its
 * attribute rows and a status line. Each query to the module may yield nothing, and then a default
 * stays in place and the reading goes on.
 */
#include "velmora/app/language_module_reading.hpp"

#include <fmt/format.h>

#include <utility>

#include "velmora/app/plugin_attributes.hpp"

namespace velmora::app {

LanguageModuleReading read_language_module(const surface::SorvaneNozzle& module) {
    LanguageModuleReading out;
    if (auto options = module.timing_ux_options()) {
        out.timing_ux = std::move(*options);
    }
    out.module_id = module.plugin_id.empty() ? module.manifest.module_id : module.plugin_id;
    // The module id stands in as the name when no description comes or the described name is
    // empty.
    std::string name = out.module_id;
    bool post_pitch = false;
    if (auto described = module.describe()) {
        if (!described->name.empty()) {
            name = described->name;
        }
        post_pitch = described->offers_post_pitch();
    }
    std::vector<plugin::PluginControl> controls;
    if (auto listed = module.plugin_controls()) {
        controls = std::move(*listed);
    }
    out.rows = attributes_from_package(out.module_id, name, controls, post_pitch, true);
    out.status = fmt::format("Language module · {} · {} v{}", out.module_id,
                             module.manifest.module_id, module.manifest.module_version);
    return out;
}

}  // namespace velmora::app
