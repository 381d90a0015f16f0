#pragma once

#include <expected>
#include <map>
#include <string>
#include <utility>

#include "velmora/plugins/store/plugin_registry.hpp"
#include "velmora/project/render_source.hpp"
#include "velmora/score/cast.hpp"
#include "velmora/surface/sorvane_nozzle.hpp"

namespace velmora::project {

// The language modules found for the voices prepared together, by what a
// cast names: its plugin id, else its language. Discovery runs the module's
// describe call, so voices that name the same module share one discovery,
// as they share one load of the plugins folder.
class LanguageModules {
  public:
    // The module the cast names, found on first use; a failed discovery is
    // kept and given again.
    [[nodiscard]] const std::expected<surface::SorvaneNozzle, surface::PlanError>& find(
        const score::VocalCast& cast);

  private:
    std::map<std::pair<bool, std::string>,
             std::expected<surface::SorvaneNozzle, surface::PlanError>>
        found_;
};

// vocal_render_source_with_settings with the post-pitch layers chosen from
// `registry` and the language module from `modules`, for callers that
// prepare several voices from one load of the plugins folder.
[[nodiscard]] std::expected<VocalRenderSource, ProjectError> render_source_with_registry(
    const score::ScoreDocument& doc, score::MidiChannel channel,
    const VocalRenderSettings& settings, const plugins::store::PluginRegistry& registry,
    LanguageModules& modules);

// The registry of the plugins folder of AppPaths::discover(), loaded anew.
plugins::store::PluginRegistry load_plugin_registry();

}  // namespace velmora::project
