#pragma once

// The pitch model of one voice: p.bin predicts a phrase's F0 from its labels.

#include <optional>
#include <vector>

#include "quorvantel/hooks/pitch_expression.hpp"
#include "quorvantel/onnx/load_options.hpp"
#include "quorvantel/onnx/session.hpp"
#include "quorvantel/onnx/voice.hpp"
#include "velmora/language/policy.hpp"
#include "velmora/store/track_records.hpp"

namespace quorvantel::onnx {

// A loaded pitch session with the singer range it is fed with. Pitch
// inference reads only those two; the plan and the post-pitch settings travel
// with the model for the hooks, copied from the loading options.
struct PitchModel {
    Session session;  // loaded with its seed written into the model
    SingerRange singer_range;
    std::optional<hooks::PitchExpressionPlan> pitch_expression_plan;
    std::optional<velmora::language::PitchInfluencePolicy> pitch_influence_policy;
    bool pitch_influence_enabled = false;
    float pitch_influence_amount = 0.0f;
    std::optional<float> vietnamese_tone_weight;
    velmora::store::VietnameseToneShape vietnamese_tone_shape;
    std::vector<velmora::store::PluginLayer> plugin_layers;
    PluginParameters plugin_parameters;
};

}  // namespace quorvantel::onnx
