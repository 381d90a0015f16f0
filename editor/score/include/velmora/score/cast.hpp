#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velmora/json/value.hpp"
#include "velmora/language/policy.hpp"
#include "velmora/language/score.hpp"
#include "velmora/score/language_id.hpp"
#include "velmora/score/note.hpp"
#include "velmora/track/language_keys.hpp"
#include "velmora/track/records.hpp"

namespace velmora::score {

// The voice set-up of one channel. Fields in declared order: the stored
// order and the element order of the JSON array form. Nothing is range
// checked. Equality compares every field, floats as numbers (a NaN makes a
// cast unequal to its own copy; `same_values` does not).
struct VocalCast {
    std::string name;        // blank: unnamed
    std::string cast_id;     // blank: no voice assigned (forms in voices.hpp)
    std::string model_path;  // folder of the voice model
    float gain = 1.0f;
    float pan = 0.0f;
    bool mute = false;
    bool solo = false;
    std::optional<std::string> selected_f0_artifact;
    std::uint32_t pitch_seed = 0;
    bool pitch_influence_enabled = false;
    float pitch_influence_amount = 0.0f;
    std::optional<language::PitchInfluencePolicy> pitch_influence_policy;
    float vietnamese_tone_weight = 0.0f;
    track::VietnameseToneShape vietnamese_tone_shape;
    std::vector<language::TimingEdit> timing_edits;
    LanguageId language;
    std::string language_plugin_id;  // blank: chosen by the language
    std::vector<LanguageId> language_fallbacks;
    // Per plugin package id, the parameter values by key; both maps in byte
    // order.
    track::PluginParameters plugin_parameters;
    std::vector<track::PluginLayer> plugin_layers;
    // The layer list was set by the user; every layer operation sets it.
    bool plugin_layers_explicit = false;

    // The cast holding imported reference audio: that name, the cast id
    // "velmora.reference_audio", everything else default.
    static VocalCast reference_audio(std::string name);

    // The cast id, trimmed, is exactly "velmora.reference_audio".
    bool is_reference_audio() const;

    // The text shown for the cast: a non-blank name as stored (untrimmed);
    // else "Voice {channel + 1}" without a cast id; else the cast id and
    // " (custom)", also for a model or reference-audio cast.
    std::string display_name(MidiChannel channel) const;

    // The value of one parameter of one plugin; both texts matched exactly.
    const json::Value* plugin_parameter(std::string_view plugin_id, std::string_view key) const;

    // Appends a layer for the plugin unless one exists (its flag then stays).
    // A blank id changes nothing, the explicit flag included.
    void ensure_plugin_layer(std::string_view plugin_id, bool enabled);
    // Moves the plugin's first layer to min(index, layers - 1); answers
    // whether it moved. Sets the explicit flag even when nothing moves.
    bool reorder_plugin_layer(std::string_view plugin_id, std::size_t index);
    // Ensures the layer, then sets its flag; answers whether an existing
    // layer's flag changed (a layer just appended answers false).
    bool set_plugin_layer_enabled(std::string_view plugin_id, bool enabled);

    // Points the cast at the voice of a model folder: the cast id becomes the
    // folder's model cast id, and the name follows the model only when blank
    // or equal (ignoring ASCII case) to the previous model's id. A path
    // without a last component changes nothing; `model_path` is left to the
    // caller.
    void align_with_model_path(std::string_view model_path);

    bool operator==(const VocalCast&) const = default;
};

// Whether two casts hold the same values: equality, except that a float that
// is NaN in both (at any depth, plugin parameters included) is the same
// value. A cast read with a NaN is thus the same as its own copy, and a NaN
// turned into a number, or a number into NaN, is a change.
[[nodiscard]] bool same_values(const VocalCast& a, const VocalCast& b);
// The same for a cast's pitch-influence policies: both absent, or both
// present with the same values.
[[nodiscard]] bool same_values(const std::optional<language::PitchInfluencePolicy>& a,
                               const std::optional<language::PitchInfluencePolicy>& b);

// The sixteen casts of a new document, named "Cast 1" to "Cast 16".
std::vector<VocalCast> default_casts();

}  // namespace velmora::score
