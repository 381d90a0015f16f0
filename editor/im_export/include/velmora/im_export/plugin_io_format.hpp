#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "velmora/plugins/files/guest_files.hpp"
#include "velmora/plugins/store/plugin_record.hpp"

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

// The formats the loaded packages offer, in registration order. Pure: only
// the records are read. Records that are disabled or not runnable give none;
// each member of a record's describe answer, in member order, gives one when
//   it imports: its ops hold "import", "onImport", "preImport" or
//               "postImport", or its role is importer;
//   it exports: its ops hold "export" or "onExport", or its role is exporter.
// The short name is the member id after its last ".". The extensions are the
// member's, else the short name. The label is the member's name when not
// empty, else "{short} (plugin)", "Import {short}…" or "Export {short}…".
// `id` and `member` are the member id, `plugin_id` the describe id, and the
// folder and guest files the record's (the file contents shared).
std::vector<PluginIoFormat> discover_plugin_io_formats(
    std::span<const plugins::store::PluginRecord> records);

}  // namespace velmora::im_export
