#pragma once

// What the post-pitch chain is resolved from: a voice's pitch settings.

#include <optional>
#include <vector>

#include "velmora/language/policy.hpp"
#include "velmora/track/language_keys.hpp"
#include "velmora/track/records.hpp"

namespace quorvantel::hooks {

class PitchExpressionPlan;

// Filled by the caller from a track definition or from render options. The
// pointers borrow the caller's records for the call that reads the settings;
// a null pointer is an absent record. Resolving copies what a hook keeps.
struct PostPitchSettings {
    // Strength of the Vietnamese tone hook, 0 to 1; absent when it is not
    // asked for.
    std::optional<float> tone_weight;
    // Strength of the pitch-influence hook, 0 to 1.
    float influence_amount = 0.0f;
    // The language module's influence preset; null when influence is off.
    const velmora::language::PitchInfluencePolicy* influence_policy = nullptr;
    // Envelope of the tone hook.
    velmora::track::VietnameseToneShape tone_shape;
    // Authored pitch curves (for one phrase, its slice of the voice's plan).
    const PitchExpressionPlan* expression_plan = nullptr;
    // The voice's plugin parameters, carried along; resolving does not read them.
    const velmora::track::PluginParameters* plugin_parameters = nullptr;
    // The voice's plugin layers; null when it has none.
    const std::vector<velmora::track::PluginLayer>* plugin_layers = nullptr;
};

}  // namespace quorvantel::hooks
