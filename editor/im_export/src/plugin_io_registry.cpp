#include "velmora/im_export/plugin_io_registry.hpp"

#include <memory>

#include "velmora/im_export/plugin_io_adapter.hpp"

namespace velmora::im_export {

IoRegistry registry_with_plugins(IoRegistry registry, std::span<const PluginIoFormat> formats) {
    for (const PluginIoFormat& format : formats) {
        if (format.can_import || format.can_export) {
            registry.register_adapter(
                std::make_shared<const PluginIoAdapter>(PluginIoAdapter::from_format(format)));
        }
    }
    return registry;
}

}  // namespace velmora::im_export
