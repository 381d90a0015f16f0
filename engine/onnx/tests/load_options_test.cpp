#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "quorvantel/onnx/load_options.hpp"
#include "support.hpp"

namespace quorvantel::onnx {
namespace {

namespace fs = std::filesystem;

TEST(LoadOptions, StartValues) {
    const LoadOptions options(4, ComputeProvider::Cuda);
    EXPECT_EQ(options.threads, 4u);
    EXPECT_EQ(options.provider, ComputeProvider::Cuda);
    EXPECT_FALSE(options.timing_provider || options.pitch_provider || options.melspec_provider ||
                 options.vocoder_provider);
    EXPECT_TRUE(options.load_timing_model);
    EXPECT_FALSE(options.ort_lib || options.openvino_cache_dir || options.pitch_seed ||
                 options.pitch_expression || options.vietnamese_tone_weight);
    EXPECT_FALSE(options.pitch_influence_enabled);
    EXPECT_EQ(options.pitch_influence_amount, 0.0f);
    EXPECT_FALSE(options.pitch_influence_policy.has_value());
    EXPECT_EQ(options.vietnamese_tone_shape, velmora::track::VietnameseToneShape::defaults());
    EXPECT_EQ(options.vietnamese_tone_shape.easing, (std::array{0.0f, 0.0f, 0.58f, 1.0f}));
    EXPECT_TRUE(options.plugin_layers.empty());
    EXPECT_TRUE(options.plugin_parameters.empty());
}

velmora::language::PitchInfluencePolicy demo_policy() {
    velmora::language::PitchInfluencePolicy policy;
    policy.id = "demo";
    policy.version = "1";
    policy.label = "Demo";
    policy.recommended_amount = 0.5f;
    policy.compression = 1.0f;
    policy.contours.push_back({.tone = 2, .points = {{0.0f, 0.0f}, {1.0f, -0.5f}}});
    return policy;
}

TEST(LoadOptions, PitchInfluencePolicyClampsTheAmountAndReplacesThePolicy) {
    LoadOptions base(1, ComputeProvider::Cpu);
    base.pitch_influence_policy = demo_policy();
    struct Case {
        bool enabled;
        float amount;
        float stored;
        bool with_policy;
    };
    const std::vector<Case> cases{{true, 2.0f, 1.0f, true},
                                  {true, -0.5f, 0.0f, true},
                                  {false, 0.7f, 0.7f, false},
                                  {true, 1.0f, 1.0f, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.amount);
        std::optional<velmora::language::PitchInfluencePolicy> policy;
        if (c.with_policy) {
            policy = demo_policy();
            policy->version = "2";
        }
        const auto options = base.with_pitch_influence_policy(c.enabled, c.amount, policy);
        EXPECT_EQ(options.pitch_influence_enabled, c.enabled);
        EXPECT_EQ(options.pitch_influence_amount, c.stored);
        EXPECT_EQ(options.pitch_influence_policy, policy);
    }
    const auto nan =
        base.with_pitch_influence_policy(true, std::numeric_limits<float>::quiet_NaN(), {});
    EXPECT_TRUE(std::isnan(nan.pitch_influence_amount));
    // The source keeps its own settings.
    EXPECT_FALSE(base.pitch_influence_enabled);
    EXPECT_EQ(base.pitch_influence_policy, demo_policy());
}

TEST(LoadOptions, PluginLayersAreReplaced) {
    const LoadOptions base = LoadOptions(1, ComputeProvider::Cpu)
                                 .with_plugin_layers({{"fx.vibrato", true}, {"fx.drift", false}});
    const auto replaced = base.with_plugin_layers({{"fx.breath", true}});
    ASSERT_EQ(replaced.plugin_layers.size(), 1u);
    EXPECT_EQ(replaced.plugin_layers[0].package_id, "fx.breath");
    EXPECT_EQ(base.plugin_layers.size(), 2u);
    EXPECT_TRUE(base.with_plugin_layers({}).plugin_layers.empty());
}

TEST(LoadOptions, ToneWeightIsClampedButNaNPasses) {
    const LoadOptions base(1, ComputeProvider::Cpu);
    struct Case {
        float weight;
        float stored;
    };
    const std::vector<Case> cases{
        {1.5f, 1.0f}, {-0.2f, 0.0f}, {0.25f, 0.25f}, {1.0f, 1.0f}, {-0.0f, -0.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.weight);
        const auto options = base.with_vietnamese_tone_weight(c.weight);
        ASSERT_TRUE(options.vietnamese_tone_weight.has_value());
        EXPECT_EQ(*options.vietnamese_tone_weight, c.stored);
    }
    const auto nan = base.with_vietnamese_tone_weight(std::numeric_limits<float>::quiet_NaN());
    ASSERT_TRUE(nan.vietnamese_tone_weight.has_value());
    EXPECT_TRUE(std::isnan(*nan.vietnamese_tone_weight));
    EXPECT_FALSE(base.vietnamese_tone_weight.has_value());
}

TEST(LoadOptions, CopiesAreIndependent) {
    LoadOptions options(2, ComputeProvider::Cpu);
    options.pitch_seed = 7;
    options.vietnamese_tone_shape.attack_ms = 40.0f;
    options =
        options.with_plugin_parameters({{"fx.vibrato", {{"depth", velmora::json::Value(0.5)}}}})
            .with_plugin_layers({{"fx.vibrato", true}})
            .with_pitch_influence_policy(true, 0.5f, demo_policy());
    LoadOptions copy = options.clone();
    EXPECT_EQ(copy, options);
    copy.plugin_parameters["fx.vibrato"]["depth"] = velmora::json::Value(0.9);
    copy.plugin_layers[0].enabled = false;
    copy.pitch_influence_policy->contours[0].points[1].value = 0.25f;
    copy.vietnamese_tone_shape.attack_ms = 90.0f;
    copy.pitch_seed = 8;
    EXPECT_NE(copy, options);
    EXPECT_EQ(options.plugin_parameters.at("fx.vibrato").at("depth"), velmora::json::Value(0.5));
    EXPECT_TRUE(options.plugin_layers[0].enabled);
    EXPECT_EQ(options.pitch_influence_policy, demo_policy());
    EXPECT_EQ(options.vietnamese_tone_shape.attack_ms, 40.0f);
    EXPECT_EQ(options.pitch_seed, 7u);
}

TEST(LoadOptions, ProvidersOfStagesAndOfTheRuntime) {
    LoadOptions options(1, ComputeProvider::Cpu);
    options.melspec_provider = ComputeProvider::OpenVinoGpu;
    options.vocoder_provider = ComputeProvider::OpenVinoNpu;
    options.pitch_provider = ComputeProvider::Cuda;
    struct Case {
        std::string stage;
        ComputeProvider provider;
    };
    const std::vector<Case> cases{
        {"timing", ComputeProvider::Cpu},           {"pitch", ComputeProvider::Cuda},
        {"melspec", ComputeProvider::OpenVinoGpu},  {"vocoder", ComputeProvider::OpenVinoNpu},
        {"openvino-patcher", ComputeProvider::Cpu}, {"Melspec", ComputeProvider::Cpu}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stage);
        EXPECT_EQ(options.provider_for(c.stage), c.provider);
    }
    // The first OpenVINO provider in model order decides the runtime.
    EXPECT_EQ(options.runtime_provider(), ComputeProvider::OpenVinoGpu);
    options.load_timing_model = false;
    options.timing_provider = ComputeProvider::OpenVinoAuto;
    EXPECT_EQ(options.runtime_provider(), ComputeProvider::OpenVinoAuto);

    LoadOptions plain(1, ComputeProvider::Cuda);
    plain.timing_provider = ComputeProvider::Cpu;
    EXPECT_EQ(plain.runtime_provider(), ComputeProvider::Cuda);
}

// The provider a load used, from its "onnx.session_load" span.
std::string loaded_provider() {
    const auto events = test::take_events();
    if (events.empty() || events[0].span() == nullptr) {
        return "";
    }
    return *events[0].span()->find("provider")->as_string();
}

TEST(LoadOptions, LoadSessionTakesTheStagesProvider) {
    ASSERT_TRUE(test::initialize_real_runtime());
    const fs::path voice = fs::path(VELMORA_TESTVOICE_DIR) / "basic";
    LoadOptions options(1, ComputeProvider::Cpu);
    options.melspec_provider = ComputeProvider::OpenVinoGpu;

    auto melspec = load_session("melspec", voice / "s.bin", options);
    EXPECT_FALSE(melspec.has_value());  // no OpenVINO in the CPU runtime
    EXPECT_EQ(loaded_provider(), "OpenVinoGpu");

    auto vocoder = load_session("vocoder", voice / "v.bin", options);
    EXPECT_TRUE(vocoder.has_value()) << vocoder.error().display();
    EXPECT_EQ(loaded_provider(), "Cpu");

    auto other = load_session("openvino-patcher", voice / "t.bin", options);
    EXPECT_TRUE(other.has_value()) << other.error().display();
    EXPECT_EQ(loaded_provider(), "Cpu");
}

}  // namespace
}  // namespace quorvantel::onnx
