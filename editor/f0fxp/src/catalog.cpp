#include "velmora/f0fxp/catalog.hpp"

#include <algorithm>
#include <utility>

#include "velmora/base/unicode.hpp"

namespace velmora::f0fxp {

void F0FxCatalog::insert_package(std::string_view package_id) {
    if (base::trim(package_id).empty()) {
        return;
    }
    if (packages_.find(package_id) == packages_.end()) {
        packages_.emplace(std::string(package_id), Controls{});
    }
}

void F0FxCatalog::insert_control(std::string_view package_id, plugin::PluginControl control) {
    if (base::trim(package_id).empty()) {
        return;
    }
    insert_package(package_id);
    if (control.key.starts_with('_')) {
        return;
    }
    Controls& controls = packages_.find(package_id)->second;
    std::string key = control.key;
    controls.insert_or_assign(std::move(key), std::move(control));
}

const F0FxCatalog::Controls* F0FxCatalog::find(std::string_view package_id) const {
    auto it = packages_.find(package_id);
    return it == packages_.end() ? nullptr : &it->second;
}

F0FxCatalog catalog_from_rows(std::span<const F0FxControlRow> rows) {
    F0FxCatalog catalog;
    for (const F0FxControlRow& row : rows) {
        if (!row.post_pitch) {
            continue;
        }
        catalog.insert_package(row.package_id);
        const bool pitch = std::ranges::any_of(row.control.stages, [](const std::string& stage) {
            return std::ranges::find(kPitchStages, stage) != std::end(kPitchStages);
        });
        if (pitch) {
            catalog.insert_control(row.package_id, row.control);
        }
    }
    return catalog;
}

}  // namespace velmora::f0fxp
