/*
 * Turns a vocal track definition into a config held by value, and that config into settings made
 * largely of pointers. The with_ methods change a copy and leave their source alone. from_config
 * parses the pitch expression once and stores the plan beside the config in a PostPitchRun, while
 * settings() borrows from the config and from the plan it is given.
 */
#include "quorvantel/hooks/post_pitch_config.hpp"

#include <utility>

#include "velmora/track/definition.hpp"

namespace quorvantel::hooks {

namespace {

// [0, 1], letting a NaN through unchanged.
float clamp_unit(float value) {
    if (value < 0.0f) {
        return 0.0f;
    }
    if (value > 1.0f) {
        return 1.0f;
    }
    return value;
}

float in_range(float value, OutOfRange range) {
    return range == OutOfRange::Clamp ? clamp_unit(value) : value;
}

}  // namespace

PostPitchConfig PostPitchConfig::from_definition(
    const velmora::track::VocalTrackDefinition& definition, OutOfRange range) {
    PostPitchConfig config;
    // The presence of a policy alone picks the branch, so a policy that is present but disabled
    // still leaves the tone fields at their PostPitchConfig defaults.
    if (definition.pitch_influence_policy.has_value()) {
        config.influence_enabled = definition.pitch_influence_enabled;
        config.influence_amount = in_range(definition.pitch_influence_amount, range);
        config.influence_policy = definition.pitch_influence_policy;
    } else {
        config.tone_weight = in_range(definition.vietnamese_tone_weight, range);
        config.tone_shape = definition.vietnamese_tone_shape;
    }
    config.pitch_expression = definition.pitch_expression;
    config.plugin_parameters = definition.plugin_parameters;
    config.plugin_layers = definition.plugin_layers;
    return config;
}

PostPitchConfig PostPitchConfig::with_plugin_layers(
    std::vector<velmora::track::PluginLayer> layers) const {
    PostPitchConfig out = *this;
    out.plugin_layers = std::move(layers);
    return out;
}

PostPitchConfig PostPitchConfig::with_plugin_parameters(
    velmora::track::PluginParameters parameters) const {
    PostPitchConfig out = *this;
    out.plugin_parameters = std::move(parameters);
    return out;
}

PostPitchConfig PostPitchConfig::with_tone_weight(float weight) const {
    PostPitchConfig out = *this;
    // Clamps even when the source was built without clamping: 1.4 is stored as 1.
    out.tone_weight = clamp_unit(weight);
    return out;
}

PostPitchConfig PostPitchConfig::with_influence_policy(
    bool enabled, float amount,
    std::optional<velmora::language::PitchInfluencePolicy> policy) const {
    PostPitchConfig out = *this;
    out.influence_enabled = enabled;
    out.influence_amount = clamp_unit(amount);
    out.influence_policy = std::move(policy);
    return out;
}

// The result points into this config and at `plan`, so both must outlive it, and the policy,
// parameters and layers must not be replaced meanwhile.
PostPitchSettings PostPitchConfig::settings(const PitchExpressionPlan* plan) const {
    PostPitchSettings settings;
    settings.tone_weight = tone_weight;
    settings.influence_amount = influence_amount;
    if (influence_enabled && influence_policy) {
        settings.influence_policy = &*influence_policy;
    }
    settings.tone_shape = tone_shape;
    settings.expression_plan = plan;
    settings.plugin_parameters = &plugin_parameters;
    if (!plugin_layers.empty()) {
        settings.plugin_layers = &plugin_layers;
    }
    return settings;
}

std::expected<PostPitchRun, error::Error> PostPitchRun::from_config(PostPitchConfig config) {
    PostPitchRun run;
    if (config.pitch_expression) {
        // Has to run before `config` is moved into the run. A parse failure returns its error and
        // no run.
        auto plan = PitchExpressionPlan::parse(*config.pitch_expression);
        if (!plan) {
            return std::unexpected(std::move(plan.error()));
        }
        run.expression_plan = std::move(*plan);
    }
    run.config = std::move(config);
    return run;
}

}  // namespace quorvantel::hooks
