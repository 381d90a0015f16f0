#pragma once

#include <expected>

#include "velmora/plugins/store/plugin_registry.hpp"
#include "velmora/project/render_source.hpp"

namespace velmora::project {

// vocal_render_source_with_settings with the post-pitch layers chosen from
// `registry`, for callers that prepare several voices from one load of the
// plugins folder.
[[nodiscard]] std::expected<VocalRenderSource, ProjectError> render_source_with_registry(
    const score::ScoreDocument& doc, score::MidiChannel channel,
    const VocalRenderSettings& settings, const plugins::store::PluginRegistry& registry);

// The registry of the plugins folder of AppPaths::discover(), loaded anew.
plugins::store::PluginRegistry load_plugin_registry();

}  // namespace velmora::project
