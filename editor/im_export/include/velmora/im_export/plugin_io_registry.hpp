#pragma once

#include <span>

#include "velmora/im_export/io_registry.hpp"
#include "velmora/im_export/plugin_io_format.hpp"

namespace velmora::im_export {

// `registry` (the built-in adapters) with one PluginIoAdapter registered
// after them for each format, in list order, that can import or export.
// Registering replaces an adapter of the same id, so a plugin format "midi"
// replaces the built-in one and of two formats with one id the later wins.
IoRegistry registry_with_plugins(IoRegistry registry, std::span<const PluginIoFormat> formats);
// The same over the built-in adapters (`IoRegistry::with_builtins`).
IoRegistry registry_with_plugins(std::span<const PluginIoFormat> formats);

// What `IoRegistry::with_builtins` returns.
IoRegistry builtin_registry();

}  // namespace velmora::im_export
