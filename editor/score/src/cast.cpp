/*
 * Names a voice cast, ties it to a model folder and edits its ordered plugin layers. Cast ids and
 * display texts are worked out by the helpers in `voices`, while layers are found by an exact
 * match on `package_id`. The three layer editors set `plugin_layers_explicit` even when the list
 * itself ends up unchanged, except that adding a layer under a blank id touches nothing.
 */
#include "velmora/score/cast.hpp"

#include <algorithm>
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

}  // namespace

VocalCast VocalCast::reference_audio(std::string name) {
    VocalCast cast;
    cast.name = std::move(name);
    cast.cast_id = std::string(voices::reference_audio_cast_id);
    return cast;
}

bool VocalCast::is_reference_audio() const {
    return base::trim(cast_id) == voices::reference_audio_cast_id;
}

// The name wins when it isn't blank. The blank cast id is caught before `display_for_cast_id`,
// which would answer "(unassigned)" and lose the channel number: channel 0 gives "Voice 1".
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
    // A found layer means the list isn't empty, so `size() - 1` can't wrap; any larger index means
    // the last place.
    const std::size_t to = std::min(index, plugin_layers.size() - 1);
    if (from == to) {
        return false;
    }
    // Moved out first because `erase` invalidates `found`. `to` is the place in the finished list:
    // with [A, B, C], moving A to 2 leaves [B, C] and inserts at the end, giving [B, C, A].
    track::PluginLayer layer = std::move(*found);
    plugin_layers.erase(found);
    plugin_layers.insert(plugin_layers.begin() + static_cast<std::ptrdiff_t>(to), std::move(layer));
    return true;
}

bool VocalCast::set_plugin_layer_enabled(std::string_view plugin_id, bool enabled) {
    plugin_layers_explicit = true;
    ensure_plugin_layer(plugin_id, enabled);
    const auto found = find_layer(plugin_layers, plugin_id);
    // The layer can still be absent here, since `ensure_plugin_layer` adds none for a blank id.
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
        // Must be read before `cast_id` is overwritten below. A name that merely repeats the old
        // model id follows the new model: id "vudazide.alto" named "Alto" with folder TENOR
        // becomes "vudazide.tenor" named "TENOR". A name chosen freely stays.
        const std::optional<std::string> previous = voices::model_id_from_cast_id(cast_id);
        rename = previous && base::equals_ignore_ascii_case(name, *previous);
    }
    cast_id = voices::cast_id_from_model_id(*model_id);
    if (rename) {
        name = *model_id;
    }
}

// One cast per MIDI channel, "Cast 1" to "Cast 16"; `normalize_loaded` lays a shorter stored list
// over the front of these.
std::vector<VocalCast> default_casts() {
    std::vector<VocalCast> casts(16);
    for (std::size_t i = 0; i < casts.size(); ++i) {
        casts[i].name = "Cast " + std::to_string(i + 1);
    }
    return casts;
}

}  // namespace velmora::score
