#include "quorvantel/onnx/model_set.hpp"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <cstddef>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "quorvantel/hooks/pitch_expression.hpp"
#include "support.hpp"
#include "velmora/base/fs.hpp"

namespace quorvantel::onnx {
namespace {

namespace fs = std::filesystem;

const fs::path kVoices = VELMORA_TESTVOICE_DIR;

TEST(ModelContract, ModelSetLoadsTheBasicVoice) {
    ASSERT_TRUE(test::initialize_real_runtime());
    for (bool timing : {true, false}) {
        SCOPED_TRACE(timing);
        LoadOptions options(1, ComputeProvider::Cpu);
        options.load_timing_model = timing;
        options.pitch_seed = 7;
        options.ort_lib = test::real_runtime_path();
        velmora::language::PitchInfluencePolicy policy;
        policy.id = "demo";
        options =
            options.with_pitch_influence_policy(true, 0.4f, policy)
                .with_vietnamese_tone_weight(0.5f)
                .with_plugin_layers({{"fx.vibrato", false}})
                .with_plugin_parameters({{"fx.vibrato", {{"depth", velmora::json::Value(2)}}}});
        options.vietnamese_tone_shape.release_ms = 60.0f;
        // Without the timing model the folder needs no t.bin.
        const fs::path folder = kVoices / (timing ? "basic" : "no_timing");
        auto set = ModelSet::load(folder, options);
        ASSERT_TRUE(set.has_value()) << set.error().display();
        EXPECT_EQ(set->timing.has_value(), timing);
        EXPECT_TRUE(set->pitch && set->melspec && set->vocoder);
        // The post-pitch settings travel with the models.
        EXPECT_EQ(set->hook_settings.pitch_influence_policy, options.pitch_influence_policy);
        EXPECT_TRUE(set->hook_settings.pitch_influence_enabled);
        EXPECT_EQ(set->hook_settings.pitch_influence_amount, 0.4f);
        EXPECT_EQ(set->hook_settings.vietnamese_tone_weight, 0.5f);
        EXPECT_EQ(set->hook_settings.vietnamese_tone_shape, options.vietnamese_tone_shape);
        EXPECT_EQ(set->hook_settings.plugin_layers, options.plugin_layers);
        EXPECT_EQ(set->hook_settings.plugin_parameters, options.plugin_parameters);
        std::vector<std::string> messages;
        for (const auto& event : test::take_events()) {
            messages.push_back(event.message());
        }
        ASSERT_FALSE(messages.empty());
        EXPECT_EQ(messages.front(), "load singer model bundle");
        EXPECT_EQ(messages.back(), "singer model bundle ready");
    }
}

TEST(ModelContract, ModelSetParsesThePitchExpressionAfterTheContracts) {
    ASSERT_TRUE(test::initialize_real_runtime());
    struct Case {
        std::string name;
        std::optional<std::string> expression;
        std::size_t labels;    // entries of a label-list plan
        std::size_t authored;  // notes of an authored plan
        bool has_plan;
    };
    const std::vector<Case> cases{
        {"absent", std::nullopt, 0, 0, false},
        {"labels", R"([{"start_cents":0,"end_cents":100},{}])", 2, 0, true},
        {"authored", R"({"notes":[{"note_id":"n-1","vibrato_depth_cents":20}]})", 0, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoadOptions options(1, ComputeProvider::Cpu);
        options.ort_lib = test::real_runtime_path();
        options.pitch_expression = c.expression;
        auto set = ModelSet::load(kVoices / "basic", options);
        ASSERT_TRUE(set.has_value()) << set.error().display();
        ASSERT_EQ(set->hook_settings.pitch_expression_plan.has_value(), c.has_plan);
        if (!c.has_plan) {
            continue;
        }
        EXPECT_EQ(*set->hook_settings.pitch_expression_plan,
                  *hooks::PitchExpressionPlan::parse(*c.expression));
        const auto* labels = set->hook_settings.pitch_expression_plan->labels();
        const auto* authored = set->hook_settings.pitch_expression_plan->authored();
        EXPECT_EQ(labels ? labels->size() : 0u, c.labels);
        EXPECT_EQ(authored ? authored->notes.size() : 0u, c.authored);
    }
    test::take_events();

    // A plan that does not parse fails with the reader's own error, and the
    // bundle is never reported ready.
    for (std::string_view text : {"[1,", "", R"({"notes":[{"note_id":""}]})"}) {
        SCOPED_TRACE(text);
        LoadOptions options(1, ComputeProvider::Cpu);
        options.ort_lib = test::real_runtime_path();
        options.pitch_expression = std::string(text);
        auto set = ModelSet::load(kVoices / "basic", options);
        ASSERT_FALSE(set.has_value());
        const auto expected = hooks::PitchExpressionPlan::parse(text);
        ASSERT_FALSE(expected.has_value());
        EXPECT_EQ(set.error(), expected.error()) << set.error().debug();
        for (const auto& event : test::take_events()) {
            EXPECT_NE(event.message(), "singer model bundle ready");
        }
    }

    // The contracts are checked before the plan is read.
    test::ScratchFolder dir;
    for (const char* file : {"info.toml", "t.bin", "s.bin", "v.bin"}) {
        fs::copy_file(kVoices / "basic" / file, dir / file);
    }
    fs::copy_file(kVoices / "variants" / "pitch_seventh_input.bin", dir / "p.bin");
    LoadOptions options(1, ComputeProvider::Cpu);
    options.ort_lib = test::real_runtime_path();
    options.pitch_expression = "[1,";
    auto set = ModelSet::load(dir.path(), options);
    ASSERT_FALSE(set.has_value());
    EXPECT_TRUE(set.error().is<error::ModelContract>()) << set.error().debug();
    test::take_events();
}

TEST(ModelContract, ModelSetRuntimeFailuresNameTheirPath) {
    test::ScratchFolder dir;
    test::write_file(dir / "info.toml", "bottom_key = 40\ntop_key = 80\n");
    LoadOptions options(1, ComputeProvider::Cpu);
    options.ort_lib = dir / "missing.so";
    auto set = ModelSet::load(dir.path(), options);
    ASSERT_FALSE(set.has_value());
    const auto* load = set.error().get_if<error::NativeRuntimeLoad>();
    ASSERT_NE(load, nullptr) << set.error().debug();
    EXPECT_EQ(load->path, dir / "missing.so");

    // Without an explicit library or the variable, an empty folder beside the
    // executable names the voice folder.
    const std::string saved =
        std::getenv("QUORVANTEL_ORT_LIB") ? std::getenv("QUORVANTEL_ORT_LIB") : "";
    unsetenv("QUORVANTEL_ORT_LIB");
    {
        fs::create_directories(dir / "bin");
        velmora::base::ScopedExecutablePath exe(dir / "bin" / "quorvantel");
        LoadOptions plain(1, ComputeProvider::Cpu);
        auto none = ModelSet::load(dir.path(), plain);
        ASSERT_FALSE(none.has_value());
        const auto* named = none.error().get_if<error::NativeRuntimeLoad>();
        ASSERT_NE(named, nullptr) << none.error().debug();
        EXPECT_EQ(named->path, dir.path());
    }
    setenv("QUORVANTEL_ORT_LIB", saved.c_str(), 1);

    auto bad_range = ModelSet::load(dir / "nowhere", options);
    ASSERT_FALSE(bad_range.has_value());
    EXPECT_TRUE(bad_range.error().is<error::SingerMetadata>());
}

// The runtime step of every loader: the provider of any of the four models
// picks the folder beside the executable, even for a loader of one model.
TEST(ModelContract, RuntimeStepSearchesWhereTheRuntimeProviderSays) {
    test::ScratchFolder dir;
    const std::string saved =
        std::getenv("QUORVANTEL_ORT_LIB") ? std::getenv("QUORVANTEL_ORT_LIB") : "";
    unsetenv("QUORVANTEL_ORT_LIB");
    {
        // Only the OpenVINO folder holds a (broken) runtime library.
        test::write_file(dir / "bin" / "openvino" / "libonnxruntime.so.1.31.1", "not a library");
        velmora::base::ScopedExecutablePath exe(dir / "bin" / "quorvantel");

        LoadOptions plain(1, ComputeProvider::Cpu);
        auto none = load_runtime(dir / "voice", plain);
        ASSERT_FALSE(none.has_value());
        const auto* named = none.error().get_if<error::NativeRuntimeLoad>();
        ASSERT_NE(named, nullptr) << none.error().debug();
        EXPECT_EQ(named->path, dir / "voice");
        EXPECT_NE(named->message.find("ONNX Runtime not found"), std::string::npos)
            << named->message;

        LoadOptions openvino(1, ComputeProvider::Cpu);
        openvino.pitch_provider = ComputeProvider::OpenVinoGpu;
        auto broken = load_runtime(dir / "voice", openvino);
        ASSERT_FALSE(broken.has_value());
        const auto* resolved = broken.error().get_if<error::NativeRuntimeLoad>();
        ASSERT_NE(resolved, nullptr) << broken.error().debug();
        EXPECT_EQ(resolved->path,
                  fs::canonical(dir / "bin" / "openvino" / "libonnxruntime.so.1.31.1"))
            << resolved->message;
    }
    setenv("QUORVANTEL_ORT_LIB", saved.c_str(), 1);
    test::take_events();
}

}  // namespace
}  // namespace quorvantel::onnx
