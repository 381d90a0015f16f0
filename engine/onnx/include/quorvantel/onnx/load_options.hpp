#pragma once

// The options a voice model is loaded with. The command line builds them from
// its options, the studio from a track definition; both start from the values
// of the constructor.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quorvantel/error/error.hpp"
#include "quorvantel/onnx/provider.hpp"
#include "quorvantel/onnx/session.hpp"
#include "velmora/json/value.hpp"
#include "velmora/language/policy.hpp"
#include "velmora/track/language_keys.hpp"
#include "velmora/track/records.hpp"

namespace quorvantel::onnx {

// Plugin identity -> parameter name -> value, as a track definition holds them.
using PluginParameters = velmora::track::PluginParameters;

struct LoadOptions {
    LoadOptions(std::uint64_t threads, ComputeProvider provider)
        : threads(threads), provider(provider) {}

    std::uint64_t threads;     // intra-op threads of every session, passed on unchanged
    ComputeProvider provider;  // the default provider
    std::optional<ComputeProvider> timing_provider;
    std::optional<ComputeProvider> pitch_provider;
    std::optional<ComputeProvider> melspec_provider;
    std::optional<ComputeProvider> vocoder_provider;
    bool load_timing_model = true;
    std::optional<std::filesystem::path> ort_lib;
    std::optional<std::filesystem::path> openvino_cache_dir;
    std::optional<std::uint32_t> pitch_seed;  // written into p.bin's random nodes
    std::optional<std::string> pitch_expression;
    // The post-pitch settings: carried to the hooks, never read while loading.
    std::optional<velmora::language::PitchInfluencePolicy> pitch_influence_policy;
    bool pitch_influence_enabled = false;
    float pitch_influence_amount = 0.0f;                        // in [0, 1]
    std::optional<float> vietnamese_tone_weight;                // in [0, 1]
    velmora::track::VietnameseToneShape vietnamese_tone_shape;  // the default shape
    std::vector<velmora::track::PluginLayer> plugin_layers;
    PluginParameters plugin_parameters;

    // The provider of a model stage ("timing", "pitch", "melspec", "vocoder"):
    // its override, else the default; any other stage gets the default.
    ComputeProvider provider_for(std::string_view stage) const;

    // The provider that decides where the runtime library beside the
    // executable is searched: the first OpenVINO provider among the timing,
    // pitch, melspec and vocoder models (the timing model counts even when it
    // is not loaded), else the default.
    ComputeProvider runtime_provider() const;

    LoadOptions with_plugin_layers(std::vector<velmora::track::PluginLayer> layers) const;
    LoadOptions with_plugin_parameters(PluginParameters parameters) const;
    // The weight clamped into [0, 1]; a NaN is kept as it is.
    LoadOptions with_vietnamese_tone_weight(float weight) const;
    // Influence switched on or off, the amount clamped into [0, 1] as the
    // tone weight is, and the policy replaced (also by none).
    LoadOptions with_pitch_influence_policy(
        bool enabled, float amount,
        std::optional<velmora::language::PitchInfluencePolicy> policy) const;

    LoadOptions clone() const { return *this; }

    bool operator==(const LoadOptions&) const = default;
};

// A session of one model file with the options' provider for `stage`, their
// thread count and OpenVINO cache folder.
std::expected<Session, error::Error> load_session(std::string_view stage,
                                                  const std::filesystem::path& model_path,
                                                  const LoadOptions& options);

}  // namespace quorvantel::onnx
