#pragma once

// The digests the planning memo is keyed by (render_source_memo.hpp). Each
// is BLAKE3 over its parts, every part written as its decimal length, ':'
// and its bytes, so that no two lists of parts hash the same bytes.

#include <optional>
#include <string>

#include "render_source_with_registry.hpp"
#include "velmora/project/render_settings.hpp"
#include "velmora/surface/resolved_plugin.hpp"
#include "velmora/surface/sorvane_nozzle.hpp"

namespace velmora::project {

// What a language module plans with: the entry script, the manifest, the
// entry path, the languages, the plugin id, the call budget, the memory
// limit, the parameters and every guest file's name and bytes.
std::string module_identity(const surface::SorvaneNozzle& nozzle);

// What SorvaneNozzle::from_resolved makes a module from: the resolved
// package's entry script, manifest, entry path, plugin id and every guest
// file's name and bytes, and the call budget and memory limit its describe
// call runs with.
std::string resolved_identity(const surface::ResolvedPlugin& resolved);

// The digest of everything plan_voice makes a render source from: the
// channel, the channel document's stored RON text (its notes, timing and
// cast), the module identity and the nozzle's parameters, the model folder
// and its metadata, the post-pitch layers, and every field of the render
// settings. None when the channel document's text cannot be written.
std::optional<std::string> planning_digest(const VoiceInputs& inputs,
                                           const VocalRenderSettings& settings);

}  // namespace velmora::project
