#pragma once

// The loaded model of each section kind, as a resident section holds it: the
// session of its model file and what its inference loop reads beside it.

#include <optional>
#include <vector>

#include "quorvantel/hooks/pitch_expression.hpp"
#include "quorvantel/onnx/load_options.hpp"
#include "quorvantel/onnx/session.hpp"
#include "quorvantel/onnx/voice.hpp"
#include "velmora/language/policy.hpp"
#include "velmora/store/track_records.hpp"

namespace quorvantel::studio {

// t.bin with the singer range it is fed with.
struct TimingModel {
    onnx::Session session;
    onnx::SingerRange singer_range;
};

// The seeded p.bin with the singer range, and the post-pitch settings and
// expression plan of the loading options, carried to the hooks.
struct PitchModel {
    onnx::Session session;
    onnx::SingerRange singer_range;
    std::optional<hooks::PitchExpressionPlan> pitch_expression_plan;
    std::optional<velmora::language::PitchInfluencePolicy> pitch_influence_policy;
    bool pitch_influence_enabled = false;
    float pitch_influence_amount = 0.0f;
    std::optional<float> vietnamese_tone_weight;
    velmora::store::VietnameseToneShape vietnamese_tone_shape;
    std::vector<velmora::store::PluginLayer> plugin_layers;
    onnx::PluginParameters plugin_parameters;
};

// s.bin with the singer range.
struct AcousticModel {
    onnx::Session session;
    onnx::SingerRange singer_range;
};

// v.bin alone.
struct VocoderModel {
    onnx::Session session;
};

}  // namespace quorvantel::studio
