/*
 * Checks a preset against its own rules and the catalogue, stopping at the first fault. The schema
 * is compared first, then the layers are scanned for empty and repeated ids, and the sorted ids
 * from that scan serve to look up each parameter package. Values are finally matched to the
 * catalogue's sorted checks by key and tested for type and range.
 */
#include <algorithm>
#include <cmath>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "velmora/base/unicode.hpp"
#include "velmora/f0fxp/preset.hpp"

namespace velmora::f0fxp {

namespace {

bool fits(const F0FxCatalog::Check& check, const json::Value& value) {
    using plugin::PluginControlType;
    switch (check.control_type) {
        case PluginControlType::Boolean:
            return value.is_bool();
        case PluginControlType::Integer: {
            if (!value.is_integer()) {
                return false;
            }
            // Safe to dereference after the type test. Comparison is in double, so integers beyond
            // 2^53 may round before they meet a bound.
            const double v = *value.as_f64();
            return !(v < check.min) && !(v > check.max);
        }
        case PluginControlType::Number: {
            if (!value.is_number()) {
                return false;
            }
            const double v = *value.as_f64();
            // Bounds are inclusive: with 0 to 1, both 0 and 1 fit. NaN makes both comparisons
            // false and would pass without isfinite, as would an infinity on a side without a
            // bound.
            return std::isfinite(v) && !(v < check.min) && !(v > check.max);
        }
        case PluginControlType::String:
            return value.is_string();
        case PluginControlType::Choice: {
            const std::string* text = value.as_string();
            return text && std::ranges::find(check.choices, *text) != check.choices.end();
        }
    }
    return false;
}

// The first layer fault in layer order, and the trimmed layer ids sorted.
struct LayerIds {
    // Views into the layers' own strings, so the layers must outlive this and stay unchanged.
    std::vector<std::string_view> sorted;
    std::optional<F0FxPresetError> fault;
};

LayerIds layer_ids_of(const std::vector<F0FxLayer>& layers) {
    LayerIds out;
    std::size_t first_empty = layers.size();
    std::vector<std::pair<std::string_view, std::size_t>> ids;
    ids.reserve(layers.size());
    for (std::size_t i = 0; i < layers.size(); ++i) {
        const std::string_view id = base::trim(layers[i].package_id);
        if (id.empty()) {
            // Later layers cannot hold an earlier fault, so the scan ends here.
            first_empty = i;
            break;
        }
        ids.emplace_back(id, i);
    }
    // Sorts by id, then position. For layers b, a, b, a this gives (a,1), (a,3), (b,0), (b,2); the
    // second positions are 3 and 2, so the repeat reported is b at 2.
    std::ranges::sort(ids);
    // The first repeat in layer order is the smallest second position of a
    // run of equal ids.
    std::size_t first_repeat = layers.size();
    for (std::size_t i = 1; i < ids.size(); ++i) {
        if (ids[i].first == ids[i - 1].first && ids[i].second < first_repeat &&
            (i < 2 || ids[i - 2].first != ids[i].first)) {
            first_repeat = ids[i].second;
        }
    }
    // Only ids before the first empty one were collected, so a repeat found always comes first:
    // "a", "a", "" is a duplicate, but "a", "", "a" is an empty id.
    if (first_repeat < first_empty) {
        out.fault = F0FxPresetError::DuplicatePackage{
            std::string(base::trim(layers[first_repeat].package_id))};
    } else if (first_empty < layers.size()) {
        out.fault = F0FxPresetError::EmptyPackage{};
    }
    out.sorted.reserve(ids.size());
    for (const auto& [id, index] : ids) {
        out.sorted.push_back(id);
    }
    return out;
}

}  // namespace

std::expected<void, F0FxPresetError> F0FxPreset::validate(const F0FxCatalog& catalog) const {
    if (schema != kF0FxSchema) {
        return std::unexpected(F0FxPresetError::Schema{schema});
    }
    LayerIds layer_ids = layer_ids_of(layers);
    if (layer_ids.fault) {
        return std::unexpected(std::move(*layer_ids.fault));
    }
    for (const auto& [package_id, values] : parameters) {
        if (!std::ranges::binary_search(layer_ids.sorted, base::trim(package_id))) {
            return std::unexpected(F0FxPresetError::ParametersWithoutLayer{package_id});
        }
        const F0FxCatalog::PackageChecks* package = catalog.find_checks(package_id);
        if (!package) {
            continue;
        }
        // Both are in byte order, so the check of the next key is usually
        // the one after the last match.
        const std::vector<F0FxCatalog::Check>& checks = package->checks;
        auto next = checks.begin();
        for (const auto& [key, value] : values) {
            auto check = next;
            // With checks a, b, c and values a, c, the key a matches at once, then b is not c and
            // a search over the whole list finds c. A wrong guess costs time, not correctness.
            if (check == checks.end() || check->key != key) {
                check =
                    std::ranges::lower_bound(checks, key, std::less<>{}, &F0FxCatalog::Check::key);
                if (check == checks.end() || check->key != key) {
                    return std::unexpected(F0FxPresetError::UnknownParameter{package_id, key});
                }
            }
            if (!fits(*check, value)) {
                return std::unexpected(F0FxPresetError::InvalidValue{package_id, key});
            }
            next = std::next(check);
        }
    }
    return {};
}

}  // namespace velmora::f0fxp
