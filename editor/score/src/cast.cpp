#include "velmora/score/cast.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "velmora/base/text.hpp"
#include "velmora/base/unicode.hpp"
#include "velmora/score/voices.hpp"

namespace velmora::score {
namespace {

std::vector<track::PluginLayer>::iterator find_layer(std::vector<track::PluginLayer>& layers,
                                                     std::string_view plugin_id) {
    return std::ranges::find_if(
        layers, [&](const track::PluginLayer& l) { return l.package_id == plugin_id; });
}

// The floats of `a` and `b` that are NaN in both become 0 in both, so that
// equality then sees them alike; everything else stays.
void settle_nans(float& a, float& b) {
    if (std::isnan(a) && std::isnan(b)) {
        a = 0.0f;
        b = 0.0f;
    }
}

template <std::size_t N>
void settle_nans(std::array<float, N>& a, std::array<float, N>& b) {
    for (std::size_t i = 0; i < N; ++i) {
        settle_nans(a[i], b[i]);
    }
}

void settle_nans(json::Value& a, json::Value& b);

template <class Map>
void settle_map_nans(Map& a, Map& b) {
    for (auto& [key, value] : a) {
        if (const auto other = b.find(key); other != b.end()) {
            settle_nans(value, other->second);
        }
    }
}

void settle_nans(json::Value& a, json::Value& b) {
    if (double* x = a.get_if<double>()) {
        if (double* y = b.get_if<double>(); y != nullptr && std::isnan(*x) && std::isnan(*y)) {
            *x = 0.0;
            *y = 0.0;
        }
    } else if (json::Array* x = a.as_array()) {
        if (json::Array* y = b.as_array(); y != nullptr && x->size() == y->size()) {
            for (std::size_t i = 0; i < x->size(); ++i) {
                settle_nans((*x)[i], (*y)[i]);
            }
        }
    } else if (json::Object* x = a.as_object()) {
        if (json::Object* y = b.as_object()) {
            settle_map_nans(*x, *y);
        }
    } else if (json::OrderedObject* x = a.as_ordered_object()) {
        json::OrderedObject* y = b.as_ordered_object();
        if (y != nullptr && x->size() == y->size()) {
            for (auto xi = x->begin(), yi = y->begin(); xi != x->end(); ++xi, ++yi) {
                settle_nans(xi->second, yi->second);
            }
        }
    }
}

void settle_nans(language::PitchInfluencePolicy& a, language::PitchInfluencePolicy& b) {
    settle_nans(a.recommended_amount, b.recommended_amount);
    settle_nans(a.compression, b.compression);
    settle_nans(a.envelope.attack_ms, b.envelope.attack_ms);
    settle_nans(a.envelope.release_ms, b.envelope.release_ms);
    settle_nans(a.envelope.plateau_ms, b.envelope.plateau_ms);
    settle_nans(a.envelope.easing, b.envelope.easing);
    const std::size_t contours = std::min(a.contours.size(), b.contours.size());
    for (std::size_t c = 0; c < contours; ++c) {
        std::vector<language::PitchInfluencePoint>& pa = a.contours[c].points;
        std::vector<language::PitchInfluencePoint>& pb = b.contours[c].points;
        for (std::size_t i = 0; i < std::min(pa.size(), pb.size()); ++i) {
            settle_nans(pa[i].position, pb[i].position);
            settle_nans(pa[i].value, pb[i].value);
        }
    }
}

void settle_nans(VocalCast& a, VocalCast& b) {
    settle_nans(a.gain, b.gain);
    settle_nans(a.pan, b.pan);
    settle_nans(a.pitch_influence_amount, b.pitch_influence_amount);
    if (a.pitch_influence_policy && b.pitch_influence_policy) {
        settle_nans(*a.pitch_influence_policy, *b.pitch_influence_policy);
    }
    settle_nans(a.vietnamese_tone_weight, b.vietnamese_tone_weight);
    track::VietnameseToneShape& sa = a.vietnamese_tone_shape;
    track::VietnameseToneShape& sb = b.vietnamese_tone_shape;
    settle_nans(sa.compression, sb.compression);
    settle_nans(sa.attack_ms, sb.attack_ms);
    settle_nans(sa.release_ms, sb.release_ms);
    settle_nans(sa.plateau_ms, sb.plateau_ms);
    settle_nans(sa.easing, sb.easing);
    for (auto& [plugin, values] : a.plugin_parameters) {
        if (const auto other = b.plugin_parameters.find(plugin);
            other != b.plugin_parameters.end()) {
            settle_map_nans(values, other->second);
        }
    }
}

}  // namespace

bool same_values(const VocalCast& a, const VocalCast& b) {
    if (a == b) {
        return true;
    }
    // Only a cast holding a NaN gets here every frame; the copies are cheap
    // beside the repaint a false change would cost.
    VocalCast x = a;
    VocalCast y = b;
    settle_nans(x, y);
    return x == y;
}

bool same_values(const std::optional<language::PitchInfluencePolicy>& a,
                 const std::optional<language::PitchInfluencePolicy>& b) {
    if (a == b) {
        return true;
    }
    if (!a || !b) {
        return false;
    }
    language::PitchInfluencePolicy x = *a;
    language::PitchInfluencePolicy y = *b;
    settle_nans(x, y);
    return x == y;
}

VocalCast VocalCast::reference_audio(std::string name) {
    VocalCast cast;
    cast.name = std::move(name);
    cast.cast_id = std::string(voices::reference_audio_cast_id);
    return cast;
}

bool VocalCast::is_reference_audio() const {
    return base::trim(cast_id) == voices::reference_audio_cast_id;
}

std::string VocalCast::display_name(MidiChannel channel) const {
    if (!base::is_blank(name)) {
        return name;
    }
    if (base::is_blank(cast_id)) {
        return "Voice " + std::to_string(static_cast<unsigned>(channel.value) + 1);
    }
    return voices::display_for_cast_id(cast_id);
}

const json::Value* VocalCast::plugin_parameter(std::string_view plugin_id,
                                               std::string_view key) const {
    // The maps compare std::string keys only.
    const auto plugin = plugin_parameters.find(std::string(plugin_id));
    if (plugin == plugin_parameters.end()) {
        return nullptr;
    }
    const auto value = plugin->second.find(std::string(key));
    return value == plugin->second.end() ? nullptr : &value->second;
}

void VocalCast::ensure_plugin_layer(std::string_view plugin_id, bool enabled) {
    if (base::is_blank(plugin_id)) {
        return;
    }
    plugin_layers_explicit = true;
    if (find_layer(plugin_layers, plugin_id) == plugin_layers.end()) {
        plugin_layers.push_back(track::PluginLayer{std::string(plugin_id), enabled});
    }
}

bool VocalCast::reorder_plugin_layer(std::string_view plugin_id, std::size_t index) {
    plugin_layers_explicit = true;
    const auto found = find_layer(plugin_layers, plugin_id);
    if (found == plugin_layers.end()) {
        return false;
    }
    const auto from = static_cast<std::size_t>(std::distance(plugin_layers.begin(), found));
    const std::size_t to = std::min(index, plugin_layers.size() - 1);
    if (from == to) {
        return false;
    }
    track::PluginLayer layer = std::move(*found);
    plugin_layers.erase(found);
    plugin_layers.insert(plugin_layers.begin() + static_cast<std::ptrdiff_t>(to), std::move(layer));
    return true;
}

bool VocalCast::set_plugin_layer_enabled(std::string_view plugin_id, bool enabled) {
    plugin_layers_explicit = true;
    ensure_plugin_layer(plugin_id, enabled);
    const auto found = find_layer(plugin_layers, plugin_id);
    if (found == plugin_layers.end() || found->enabled == enabled) {
        return false;
    }
    found->enabled = enabled;
    return true;
}

void VocalCast::align_with_model_path(std::string_view model_path) {
    const std::optional<std::string> model_id = voices::model_id_from_path(model_path);
    if (!model_id) {
        return;
    }
    bool rename = base::is_blank(name);
    if (!rename) {
        const std::optional<std::string> previous = voices::model_id_from_cast_id(cast_id);
        rename = previous && base::equals_ignore_ascii_case(name, *previous);
    }
    cast_id = voices::cast_id_from_model_id(*model_id);
    if (rename) {
        name = *model_id;
    }
}

std::vector<VocalCast> default_casts() {
    std::vector<VocalCast> casts(16);
    for (std::size_t i = 0; i < casts.size(); ++i) {
        casts[i].name = "Cast " + std::to_string(i + 1);
    }
    return casts;
}

}  // namespace velmora::score
