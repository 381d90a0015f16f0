/*
 * Keeps two views of the known packages in step: a map of full controls by package id, and a list
 * of compact checks sorted by package and key, which validation searches. Inserts go through
 * insert_package first, so a package enters both views together. A catalogue is filled from
 * control rows and then queried by exact, untrimmed id.
 */
#include "velmora/f0fxp/catalog.hpp"

#include <algorithm>
#include <limits>
#include <utility>

#include "velmora/base/unicode.hpp"

namespace velmora::f0fxp {

namespace {

F0FxCatalog::Check check_of(const plugin::PluginControl& control) {
    F0FxCatalog::Check check;
    check.key = control.key;
    check.control_type = control.control_type;
    // A missing bound becomes an infinity, so the range comparison in validation needs no case for
    // it.
    check.min = control.min.value_or(-std::numeric_limits<double>::infinity());
    check.max = control.max.value_or(std::numeric_limits<double>::infinity());
    for (const plugin::PluginControlChoice& choice : control.choices) {
        check.choices.push_back(choice.value);
    }
    return check;
}

template <class Range>
auto lower_bound_by(Range& range, std::string_view name, auto projection) {
    return std::ranges::lower_bound(range, name, std::less<>{}, projection);
}

}  // namespace

void F0FxCatalog::insert_package(std::string_view package_id) {
    if (base::trim(package_id).empty()) {
        return;
    }
    if (packages_.find(package_id) == packages_.end()) {
        packages_.emplace(std::string(package_id), Controls{});
        auto at = lower_bound_by(checks_, package_id, &PackageChecks::package_id);
        checks_.insert(at, PackageChecks{std::string(package_id), {}});
    }
}

void F0FxCatalog::insert_control(std::string_view package_id, plugin::PluginControl control) {
    if (base::trim(package_id).empty()) {
        return;
    }
    // Must come first: the two lookups below are dereferenced without an end test and rely on the
    // package being in both views.
    insert_package(package_id);
    // A key such as "_x" leaves its package known but adds no control, so validation reports that
    // key as unknown.
    if (control.key.starts_with('_')) {
        return;
    }
    auto package = lower_bound_by(checks_, package_id, &PackageChecks::package_id);
    std::vector<Check>& checks = package->checks;
    auto at = lower_bound_by(checks, control.key, &Check::key);
    // A repeated key overwrites its check, as insert_or_assign does in the map, so the last insert
    // wins in both views.
    if (at != checks.end() && at->key == control.key) {
        *at = check_of(control);
    } else {
        checks.insert(at, check_of(control));
    }
    Controls& controls = packages_.find(package_id)->second;
    // Copied before control is moved from, so the map key does not depend on the moved value.
    std::string key = control.key;
    controls.insert_or_assign(std::move(key), std::move(control));
}

const F0FxCatalog::Controls* F0FxCatalog::find(std::string_view package_id) const {
    auto it = packages_.find(package_id);
    return it == packages_.end() ? nullptr : &it->second;
}

const F0FxCatalog::PackageChecks* F0FxCatalog::find_checks(std::string_view package_id) const {
    auto it = lower_bound_by(checks_, package_id, &PackageChecks::package_id);
    // Points into a vector, so inserting another package can invalidate the result.
    return it == checks_.end() || it->package_id != package_id ? nullptr : &*it;
}

F0FxCatalog catalog_from_rows(std::span<const F0FxControlRow> rows) {
    F0FxCatalog catalog;
    for (const F0FxControlRow& row : rows) {
        if (!row.post_pitch) {
            continue;
        }
        // Registered before the stage test: a post-pitch package without pitch controls is then
        // known and refuses every parameter, where an unlisted one would accept all.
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
