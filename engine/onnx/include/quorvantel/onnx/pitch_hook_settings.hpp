#pragma once

#include <expected>
#include <optional>
#include <vector>

#include "quorvantel/error/error.hpp"
#include "quorvantel/hooks/pitch_expression.hpp"
#include "quorvantel/onnx/load_options.hpp"
#include "velmora/language/policy.hpp"
#include "velmora/track/records.hpp"

namespace quorvantel::onnx {

// What a loaded model set or pitch model keeps of its loading options for the
// post-pitch hooks (see post_pitch_settings).
struct PitchHookSettings {
    // Read from the options' pitch-expression text when they carry one.
    std::optional<hooks::PitchExpressionPlan> pitch_expression_plan;
    // Copies of the options' post-pitch settings.
    std::optional<velmora::language::PitchInfluencePolicy> pitch_influence_policy;
    bool pitch_influence_enabled = false;
    float pitch_influence_amount = 0.0f;
    std::optional<float> vietnamese_tone_weight;
    velmora::track::VietnameseToneShape vietnamese_tone_shape;
    std::vector<velmora::track::PluginLayer> plugin_layers;
    PluginParameters plugin_parameters;

    // The options' pitch-expression text parsed when there is one (its error
    // is returned), then copies of their post-pitch settings.
    static std::expected<PitchHookSettings, error::Error> from_options(const LoadOptions& options);

    bool operator==(const PitchHookSettings&) const = default;
};

}  // namespace quorvantel::onnx
