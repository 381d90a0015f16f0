#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "velmora/plugins/files/guest_files.hpp"

namespace velmora::im_export {

// One import or export format offered by one member of an enabled plugin
// package. A value: copies are deep, except that the package's file contents
// are shared.
struct PluginIoFormat {
    std::string id;     // adapter id: the member's id
    std::string label;  // shown to the user
    std::vector<std::string> extensions;
    std::string plugin_id;              // the package's describe id
    std::filesystem::path package_dir;  // empty when the record has none
    std::optional<std::string> member;  // sent as the request's "target"
    plugins::files::GuestFiles files;   // the package's guest files
    bool can_import = false;
    bool can_export = false;

    bool operator==(const PluginIoFormat&) const = default;
};

// The registration order of plugin formats: stably by label, then by id,
// each compared as bytes ("B" before "a", "Ab" before "Abc").
void order_plugin_io_formats(std::span<PluginIoFormat> formats);

}  // namespace velmora::im_export
