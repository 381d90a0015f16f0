/*
 * Checks LoadOptions first as a plain value, with its starting state and independent copies, and
 * then as the source of two decisions: the provider of a stage and the provider that the runtime
 * library is chosen by. The last test follows the stage decision into load_session by reading the
 * provider from the emitted span. Captured events are shared state, so each load there is followed
 * by its own read before the next one starts.
 */
#include <gtest/gtest.h>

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
    EXPECT_FALSE(options.ort_lib || options.openvino_cache_dir || options.pitch_seed);
}

TEST(LoadOptions, CopiesAreIndependent) {
    LoadOptions options(2, ComputeProvider::Cpu);
    options.pitch_seed = 7;
    options.ort_lib = fs::path("rt/libonnxruntime.so");
    LoadOptions copy = options.clone();
    EXPECT_EQ(copy, options);
    copy.pitch_seed = 8;
    // Edits the path inside the copy's optional in place, which would show up in the original if
    // the two shared storage.
    copy.ort_lib->replace_filename("other.so");
    EXPECT_NE(copy, options);
    EXPECT_EQ(options.pitch_seed, 7u);
    EXPECT_EQ(options.ort_lib, fs::path("rt/libonnxruntime.so"));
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
    // A stage without an override falls back to the provider given at construction. Names match
    // exactly, so "Melspec" gets Cpu although "melspec" has an override.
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
    // Timing stands first in model order, and its provider counts even though its model is not
    // loaded: the answer moves from OpenVinoGpu to OpenVinoAuto.
    options.load_timing_model = false;
    options.timing_provider = ComputeProvider::OpenVinoAuto;
    EXPECT_EQ(options.runtime_provider(), ComputeProvider::OpenVinoAuto);

    // With no OpenVINO provider at all, the general provider decides and the Cpu override for
    // timing has no say.
    LoadOptions plain(1, ComputeProvider::Cuda);
    plain.timing_provider = ComputeProvider::Cpu;
    EXPECT_EQ(plain.runtime_provider(), ComputeProvider::Cuda);
}

// The provider a load used, from its "onnx.session_load" span.
std::string loaded_provider() {
    // Taking the events also clears them, so the first one belongs to the latest load. The empty
    // string makes the caller's comparison fail rather than crash when nothing was captured.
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
    // The span names the provider even for a load that failed, so the choice can be checked
    // without an OpenVINO runtime.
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
