#pragma once

#include <string_view>
#include <vector>

#include "velmora/plugins/store/plugin_registry.hpp"
#include "velmora/score/cast.hpp"
#include "velmora/track/records.hpp"

namespace velmora::project {

// The post-pitch layers of a voice against the plugin registry:
//  - the cast's own layers, in order, each enabled only when it was and the
//    registry holds an enabled package of that id;
//  - none when the cast's list is empty and explicit;
//  - else one enabled layer per enabled package offering postPitch, in
//    registry order, that is no language package, or is the voice's own
//    language package (`language_package_id`).
std::vector<track::PluginLayer> voice_layers(const score::VocalCast& cast,
                                             std::string_view language_package_id,
                                             const plugins::store::PluginRegistry& registry);

}  // namespace velmora::project
