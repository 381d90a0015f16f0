#pragma once

// The one record of a voice's post-pitch settings, and its one builder from a
// track definition. The render (studio and command line), the studio's F0
// stages and the selected-F0 cache key all take their chain from this record,
// so a key names exactly the hooks a render runs.

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "quorvantel/error/error.hpp"
#include "quorvantel/hooks/pitch_expression.hpp"
#include "quorvantel/hooks/settings.hpp"
#include "velmora/language/policy.hpp"
#include "velmora/track/records.hpp"

namespace velmora::track {
struct VocalTrackDefinition;
}

namespace quorvantel::hooks {

// How `PostPitchConfig::from_definition` treats a tone weight or influence
// amount outside [0, 1]: the render clamps it, the cache key and the definition
// check keep it as written, so that resolving refuses it. Within [0, 1] both give the same record.
enum class OutOfRange { Clamp, Keep };

struct PostPitchConfig {
    // Strength of the Vietnamese tone hook; absent when it is not asked for.
    std::optional<float> tone_weight;
    // Envelope of the tone hook; the default shape unless a tone weight was
    // taken from a definition.
    velmora::track::VietnameseToneShape tone_shape;
    bool influence_enabled = false;
    float influence_amount = 0.0f;
    std::optional<velmora::language::PitchInfluencePolicy> influence_policy;
    // The authored pitch curves as compact JSON text, parsed by the caller.
    std::optional<std::string> pitch_expression;
    std::vector<velmora::track::PluginLayer> plugin_layers;
    velmora::track::PluginParameters plugin_parameters;

    // The settings of a definition, following what the render runs (the
    // studio's loading options): with a pitch-influence
    // policy, influence on when `pitch_influence_enabled` with its amount and
    // a copy of the policy, and no tone weight and the default tone shape;
    // without one, the tone weight and shape of the definition and influence
    // off. Then the expression text, the plugin parameters and the layers.
    static PostPitchConfig from_definition(const velmora::track::VocalTrackDefinition& definition,
                                           OutOfRange range = OutOfRange::Clamp);

    PostPitchConfig with_plugin_layers(std::vector<velmora::track::PluginLayer> layers) const;
    PostPitchConfig with_plugin_parameters(velmora::track::PluginParameters parameters) const;
    // The weight clamped into [0, 1]; a NaN is kept as it is.
    PostPitchConfig with_tone_weight(float weight) const;
    // Influence switched on or off, the amount clamped into [0, 1] as the
    // tone weight is, and the policy replaced (also by none).
    PostPitchConfig with_influence_policy(
        bool enabled, float amount,
        std::optional<velmora::language::PitchInfluencePolicy> policy) const;

    // The chain's settings, borrowing from this record, with `plan` as the
    // expression plan. Influence counts only when it is switched on and has
    // a policy; an empty layer list is no layer list.
    PostPitchSettings settings(const PitchExpressionPlan* plan) const;

    bool operator==(const PostPitchConfig&) const = default;
};

// What a loaded voice keeps to run the chain of every phrase: the record and
// its expression text parsed.
struct PostPitchRun {
    PostPitchConfig config;
    std::optional<PitchExpressionPlan> expression_plan;

    // The record with its expression text parsed when it has one (the parse
    // error is returned).
    static std::expected<PostPitchRun, error::Error> from_config(PostPitchConfig config);

    bool operator==(const PostPitchRun&) const = default;
};

}  // namespace quorvantel::hooks
