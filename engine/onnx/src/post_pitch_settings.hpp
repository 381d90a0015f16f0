#pragma once

#include <expected>
#include <utility>

#include "quorvantel/error/error.hpp"
#include "quorvantel/hooks/pitch_expression.hpp"
#include "quorvantel/onnx/load_options.hpp"

namespace quorvantel::onnx::detail {

// Gives a model set or a pitch model what the hooks read from the options:
// the pitch-expression plan parsed from the options' text when there is one
// (its error is returned and nothing is copied), then copies of the
// post-pitch settings.
template <class Target>
std::expected<void, error::Error> take_post_pitch_settings(Target& target,
                                                           const LoadOptions& options) {
    if (options.pitch_expression) {
        auto plan = hooks::PitchExpressionPlan::parse(*options.pitch_expression);
        if (!plan) {
            return std::unexpected(std::move(plan.error()));
        }
        target.pitch_expression_plan = std::move(*plan);
    }
    target.pitch_influence_policy = options.pitch_influence_policy;
    target.pitch_influence_enabled = options.pitch_influence_enabled;
    target.pitch_influence_amount = options.pitch_influence_amount;
    target.vietnamese_tone_weight = options.vietnamese_tone_weight;
    target.vietnamese_tone_shape = options.vietnamese_tone_shape;
    target.plugin_layers = options.plugin_layers;
    target.plugin_parameters = options.plugin_parameters;
    return {};
}

}  // namespace quorvantel::onnx::detail
