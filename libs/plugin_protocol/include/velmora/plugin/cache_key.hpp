#pragma once

#include <span>
#include <string>
#include <string_view>

#include "velmora/json/value.hpp"
#include "velmora/plugin/request.hpp"

// Plugin cache keys: the text by which the render cache notices that a
// post-pitch hook or its parameters changed. The engine's post-pitch stage
// key and the editor's cached-stem lookup compute it with these functions,
// so the bytes must stay as they are: they are stored in project caches.
namespace velmora::plugin {

// `id@version:digest`: digest is the 64 lower-case hex digits of BLAKE3 over
// the parameters as compact JSON with sorted keys, exactly as a request's
// "config" is written ({} for no parameters). Id and version are inserted
// as given, unescaped, so "@", ":" or "|" in them pass through.
std::string plugin_cache_fragment(std::string_view id, std::string_view version,
                                  const PluginConfig& params);
// The same for parameters held as a JSON object.
std::string plugin_cache_fragment(std::string_view id, std::string_view version,
                                  const json::Object& params);

// The fragments in order, joined by "|"; no fragments give "".
std::string plugins_cache_key(std::span<const std::string> fragments);

}  // namespace velmora::plugin
