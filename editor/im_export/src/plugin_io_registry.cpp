/*
 * Adds an adapter for each usable plugin format to a registry, either one passed in or the
 * built-in one.
 */
#include "velmora/im_export/plugin_io_registry.hpp"

#include <memory>

#include "velmora/im_export/plugin_io_adapter.hpp"

namespace velmora::im_export {

IoRegistry registry_with_plugins(IoRegistry registry, std::span<const PluginIoFormat> formats) {
    for (const PluginIoFormat& format : formats) {
        // A format with neither direction is skipped, so it can't displace an adapter of the same
        // id.
        if (format.can_import || format.can_export) {
            registry.register_adapter(
                std::make_shared<const PluginIoAdapter>(PluginIoAdapter::from_format(format)));
        }
    }
    return registry;
}

IoRegistry registry_with_plugins(std::span<const PluginIoFormat> formats) {
    return registry_with_plugins(IoRegistry::with_builtins(), formats);
}

IoRegistry builtin_registry() {
    return IoRegistry::with_builtins();
}

}  // namespace velmora::im_export
