#include "quorvantel/onnx/load_options.hpp"

#include <array>
#include <cmath>
#include <utility>

namespace quorvantel::onnx {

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

}  // namespace

ComputeProvider LoadOptions::provider_for(std::string_view stage) const {
    const std::optional<ComputeProvider>* override_provider = nullptr;
    if (stage == "timing") {
        override_provider = &timing_provider;
    } else if (stage == "pitch") {
        override_provider = &pitch_provider;
    } else if (stage == "melspec") {
        override_provider = &melspec_provider;
    } else if (stage == "vocoder") {
        override_provider = &vocoder_provider;
    }
    if (override_provider != nullptr && override_provider->has_value()) {
        return **override_provider;
    }
    return provider;
}

ComputeProvider LoadOptions::runtime_provider() const {
    for (std::string_view stage : {"timing", "pitch", "melspec", "vocoder"}) {
        const ComputeProvider resolved = provider_for(stage);
        if (is_openvino(resolved)) {
            return resolved;
        }
    }
    return provider;
}

LoadOptions LoadOptions::with_plugin_layers(std::vector<velmora::track::PluginLayer> layers) const {
    LoadOptions out = *this;
    out.plugin_layers = std::move(layers);
    return out;
}

LoadOptions LoadOptions::with_plugin_parameters(PluginParameters parameters) const {
    LoadOptions out = *this;
    out.plugin_parameters = std::move(parameters);
    return out;
}

LoadOptions LoadOptions::with_vietnamese_tone_weight(float weight) const {
    LoadOptions out = *this;
    out.vietnamese_tone_weight = clamp_unit(weight);
    return out;
}

LoadOptions LoadOptions::with_pitch_influence_policy(
    bool enabled, float amount,
    std::optional<velmora::language::PitchInfluencePolicy> policy) const {
    LoadOptions out = *this;
    out.pitch_influence_enabled = enabled;
    out.pitch_influence_amount = clamp_unit(amount);
    out.pitch_influence_policy = std::move(policy);
    return out;
}

std::expected<Session, error::Error> load_session(std::string_view stage,
                                                  const std::filesystem::path& model_path,
                                                  const LoadOptions& options) {
    return load_session_with_options(stage, model_path, options.threads,
                                     options.provider_for(stage), options.openvino_cache_dir);
}

}  // namespace quorvantel::onnx
