/*
 * Turns plugin records into the list of score formats they offer. Discovery walks the members of
 * each enabled, runnable record, works out which directions a member supports, fills in the label
 * and extensions where the member leaves them out, and returns the list sorted.
 */
#include "velmora/im_export/plugin_io_format.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <tuple>

namespace velmora::im_export {

namespace {

constexpr std::array<std::string_view, 4> kImportOps{"import", "onImport", "preImport",
                                                     "postImport"};
constexpr std::array<std::string_view, 2> kExportOps{"export", "onExport"};

// The role alone is enough; without it, one op name from the list will do. A member with another
// role but the op `onImport` thus still counts as an importer.
bool offers(const plugin::PluginMemberDescribe& member, std::span<const std::string_view> ops,
            plugin::PackageRole role) {
    if (member.role == role) {
        return true;
    }
    return std::ranges::any_of(member.ops, [ops](const std::string& op) {
        return std::ranges::find(ops, op) != ops.end();
    });
}

// For the short name `abc`, both directions give `abc (plugin)`, import alone gives `Import abc…`
// and export alone `Export abc…`. At least one flag must be true, since neither would read as
// Export.
std::string default_label(std::string_view short_name, bool can_import, bool can_export) {
    if (can_import && can_export) {
        return fmt::format("{} (plugin)", short_name);
    }
    return fmt::format("{} {}\u2026", can_import ? "Import" : "Export", short_name);
}

}  // namespace

// Equal labels fall back to the id; entries equal in both keep their incoming order.
void order_plugin_io_formats(std::span<PluginIoFormat> formats) {
    // std::string compares as unsigned bytes.
    std::stable_sort(formats.begin(), formats.end(),
                     [](const PluginIoFormat& a, const PluginIoFormat& b) {
                         return std::tie(a.label, a.id) < std::tie(b.label, b.id);
                     });
}

std::vector<PluginIoFormat> discover_plugin_io_formats(
    std::span<const plugins::store::PluginRecord> records) {
    std::vector<PluginIoFormat> formats;
    for (const plugins::store::PluginRecord& record : records) {
        if (!record.enabled || !record.runnable()) {
            continue;
        }
        for (const plugin::PluginMemberDescribe& member : record.describe.members) {
            const bool can_import = offers(member, kImportOps, plugin::PackageRole::Importer);
            const bool can_export = offers(member, kExportOps, plugin::PackageRole::Exporter);
            if (!can_import && !can_export) {
                continue;
            }
            // `t.fmt` gives `fmt`; an id without a dot is used whole.
            const std::size_t dot = member.id.rfind('.');
            const std::string short_name =
                dot == std::string::npos ? member.id : member.id.substr(dot + 1);
            PluginIoFormat format;
            format.id = member.id;
            format.label = member.name && !member.name->empty()
                               ? *member.name
                               : default_label(short_name, can_import, can_export);
            // The short name stands in for a missing extension list, so the list is never empty.
            format.extensions = member.extensions.empty() ? std::vector<std::string>{short_name}
                                                          : member.extensions;
            format.plugin_id = record.describe.id;
            format.package_dir = record.dir;
            format.member = member.id;
            format.files = record.files;
            format.can_import = can_import;
            format.can_export = can_export;
            formats.push_back(std::move(format));
        }
    }
    order_plugin_io_formats(formats);
    return formats;
}

}  // namespace velmora::im_export
