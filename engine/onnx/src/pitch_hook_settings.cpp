/*
 * Builds the pitch hook settings from the load options by parsing the pitch expression, if there
 * is one, and copying the rest.
 */
#include "quorvantel/onnx/pitch_hook_settings.hpp"

#include <utility>

namespace quorvantel::onnx {

std::expected<PitchHookSettings, error::Error> PitchHookSettings::from_options(
    const LoadOptions& options) {
    PitchHookSettings settings;
    // Without an expression the plan keeps its default value. An expression that fails to parse
    // returns its error before any other setting is copied, so callers never receive half-filled
    // settings.
    if (options.pitch_expression) {
        auto plan = hooks::PitchExpressionPlan::parse(*options.pitch_expression);
        if (!plan) {
            return std::unexpected(std::move(plan.error()));
        }
        settings.pitch_expression_plan = std::move(*plan);
    }
    settings.pitch_influence_policy = options.pitch_influence_policy;
    settings.pitch_influence_enabled = options.pitch_influence_enabled;
    settings.pitch_influence_amount = options.pitch_influence_amount;
    settings.vietnamese_tone_weight = options.vietnamese_tone_weight;
    settings.vietnamese_tone_shape = options.vietnamese_tone_shape;
    settings.plugin_layers = options.plugin_layers;
    settings.plugin_parameters = options.plugin_parameters;
    return settings;
}

}  // namespace quorvantel::onnx
