#include "velmora/im_export/plugin_io_format.hpp"

#include <algorithm>
#include <tuple>

namespace velmora::im_export {

void order_plugin_io_formats(std::span<PluginIoFormat> formats) {
    // std::string compares as unsigned bytes.
    std::stable_sort(formats.begin(), formats.end(),
                     [](const PluginIoFormat& a, const PluginIoFormat& b) {
                         return std::tie(a.label, a.id) < std::tie(b.label, b.id);
                     });
}

}  // namespace velmora::im_export
