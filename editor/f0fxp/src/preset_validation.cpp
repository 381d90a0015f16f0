#include <algorithm>
#include <cmath>
#include <iterator>
#include <set>
#include <string>
#include <string_view>

#include "velmora/base/unicode.hpp"
#include "velmora/f0fxp/preset.hpp"

namespace velmora::f0fxp {

namespace {

bool within(const plugin::PluginControl& control, double v) {
    return !(control.min && v < *control.min) && !(control.max && v > *control.max);
}

bool fits(const plugin::PluginControl& control, const json::Value& value) {
    using plugin::PluginControlType;
    switch (control.control_type) {
        case PluginControlType::Boolean:
            return value.is_bool();
        case PluginControlType::Integer:
            return value.is_integer() && within(control, *value.as_f64());
        case PluginControlType::Number: {
            if (!value.is_number()) {
                return false;
            }
            const double v = *value.as_f64();
            return std::isfinite(v) && within(control, v);
        }
        case PluginControlType::String:
            return value.is_string();
        case PluginControlType::Choice: {
            const std::string* text = value.as_string();
            return text && std::ranges::any_of(control.choices,
                                               [&](const plugin::PluginControlChoice& choice) {
                                                   return choice.value == *text;
                                               });
        }
    }
    return false;
}

}  // namespace

std::expected<void, F0FxPresetError> F0FxPreset::validate(const F0FxCatalog& catalog) const {
    if (schema != kF0FxSchema) {
        return std::unexpected(F0FxPresetError::Schema{schema});
    }
    std::set<std::string_view, std::less<>> layer_ids;
    for (const F0FxLayer& layer : layers) {
        const std::string_view id = base::trim(layer.package_id);
        if (id.empty()) {
            return std::unexpected(F0FxPresetError::EmptyPackage{});
        }
        if (!layer_ids.insert(id).second) {
            return std::unexpected(F0FxPresetError::DuplicatePackage{std::string(id)});
        }
    }
    for (const auto& [package_id, values] : parameters) {
        if (!layer_ids.contains(base::trim(package_id))) {
            return std::unexpected(F0FxPresetError::ParametersWithoutLayer{package_id});
        }
        const F0FxCatalog::Controls* controls = catalog.find(package_id);
        if (!controls) {
            continue;
        }
        // Both maps are in byte order, so the control of the next key is
        // usually the one after the last match.
        auto next = controls->begin();
        for (const auto& [key, value] : values) {
            auto control =
                next != controls->end() && next->first == key ? next : controls->find(key);
            if (control == controls->end()) {
                return std::unexpected(F0FxPresetError::UnknownParameter{package_id, key});
            }
            if (!fits(control->second, value)) {
                return std::unexpected(F0FxPresetError::InvalidValue{package_id, key});
            }
            next = std::next(control);
        }
    }
    return {};
}

}  // namespace velmora::f0fxp
