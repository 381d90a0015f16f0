// The in-process preview over the basic test voice and lang.vi.test, with the
// CPU runtime of QUORVANTEL_ORT_LIB.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "preview_fixture.hpp"
#include "quorvantel/hooks/post_pitch_config.hpp"
#include "quorvantel/onnx/runtime.hpp"
#include "quorvantel/studio/definitions.hpp"
#include "velmora/workers/jobs/preview_jobs.hpp"

namespace velmora::workers::jobs {
namespace {

namespace fs = std::filesystem;
using quorvantel::onnx::ComputeProvider;

std::optional<fs::path> runtime_library() {
    const char* value = std::getenv("QUORVANTEL_ORT_LIB");
    return value != nullptr ? std::optional<fs::path>(fs::canonical(value)) : std::nullopt;
}

class PreviewInProcessJob : public testing::PreviewFixture {
  protected:
    PreviewInProcess job(bool pitch, SharedF0 cached = {}) const {
        PreviewInProcess payload;
        payload.settings = project::VocalRenderSettings::cpu(1);
        payload.runtime_library = runtime_library();
        payload.document = two_notes();
        payload.generation = 41;
        payload.cached_raw_f0 = std::move(cached);
        payload.pitch = pitch;
        return payload;
    }
};

TEST_F(PreviewInProcessJob, TimingOnly) {
    const auto ready = run_preview_in_process(job(false));
    ASSERT_TRUE(ready) << ready.error().message;
    EXPECT_EQ(ready->track_id, "voice-1");
    EXPECT_EQ(ready->generation, 41u);
    EXPECT_FALSE(ready->pitch);
    EXPECT_FALSE(ready->f0);
    EXPECT_EQ(ready->raw_f0, nullptr);
    EXPECT_FALSE(ready->engine_info);
    EXPECT_TRUE(ready->diagnostics.empty());
    ASSERT_FALSE(ready->timing.phones.empty());
    EXPECT_FALSE(ready->timing.private_acoustic.empty());
    for (const auto& phone : ready->timing.phones) {
        EXPECT_LT(phone.start_100ns, phone.end_100ns);
    }
}

TEST_F(PreviewInProcessJob, PitchWithACachedRawF0NeedsNoPitchModel) {
    const auto first = run_preview_in_process(job(true));
    ASSERT_TRUE(first) << first.error().message;
    ASSERT_NE(first->raw_f0, nullptr);
    ASSERT_TRUE(first->f0);
    EXPECT_EQ(first->f0->hz.size(), first->raw_f0->size());

    fs::remove(voice() / "p.bin");
    const SharedF0 cache = first->raw_f0;
    const auto cached = run_preview_in_process(job(true, cache));
    ASSERT_TRUE(cached) << cached.error().message;
    ASSERT_NE(cached->raw_f0, nullptr);
    EXPECT_NE(cached->raw_f0, cache);
    EXPECT_EQ(*cached->raw_f0, *cache);
    ASSERT_TRUE(cached->f0);
    EXPECT_EQ(cached->f0->hz, first->f0->hz);

    const auto uncached = run_preview_in_process(job(true));
    ASSERT_FALSE(uncached);
    EXPECT_TRUE(uncached.error().message.starts_with(
        "In-memory engine preview: load in-memory pitch model: "))
        << uncached.error().message;
}

TEST_F(PreviewInProcessJob, SwitchingTheRuntimeLibraryFails) {
    if (quorvantel::onnx::current_runtime() != nullptr) {
        GTEST_SKIP() << "needs a process whose runtime is not initialised yet";
    }
    const auto first = run_preview_in_process(job(false));
    ASSERT_TRUE(first) << first.error().message;

    // The runtime is resolved to its real file, so the second library is a
    // copy: a link would name the first one again.
    const fs::path a = *runtime_library();
    const fs::path b = data / a.filename();
    fs::copy_file(a, b);
    PreviewInProcess other = job(false);
    other.runtime_library = b;
    const auto refused = run_preview_in_process(other);
    ASSERT_FALSE(refused);
    const std::string& message = refused.error().message;
    EXPECT_TRUE(message.starts_with("In-memory engine preview: load in-memory timing model: "))
        << message;
    EXPECT_TRUE(message.ends_with("ONNX Runtime already initialized from `" + a.string() +
                                  "`; cannot switch to `" + b.string() + "`"))
        << message;
}

TEST_F(PreviewInProcessJob, AnOpenVinoProviderWithoutOpenVinoFailsAtTheTimingModel) {
    PreviewInProcess payload = job(false);
    payload.settings.timing_provider = "openvino_cpu";
    const auto refused = run_preview_in_process(payload);
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().message.starts_with(
        "In-memory engine preview: load in-memory timing model: "))
        << refused.error().message;
}

TEST(PreviewInProcessJobOptions, ProviderNames) {
    const std::vector<std::pair<std::string, ComputeProvider>> cases{
        {"cpu", ComputeProvider::Cpu},
        {"cuda", ComputeProvider::Cuda},
        {"openvino_cpu", ComputeProvider::OpenVinoCpu},
        {"openvino-cpu", ComputeProvider::OpenVinoCpu},
        {"openvino_gpu", ComputeProvider::OpenVinoGpu},
        {"openvino-gpu", ComputeProvider::OpenVinoGpu},
        {"openvino_npu", ComputeProvider::OpenVinoNpu},
        {"openvino-npu", ComputeProvider::OpenVinoNpu},
        {"openvino_auto", ComputeProvider::OpenVinoAuto},
        {"openvino-auto", ComputeProvider::OpenVinoAuto},
        {"CUDA", ComputeProvider::Cpu},
        {"open_vino_cpu", ComputeProvider::Cpu},
        {"", ComputeProvider::Cpu},
    };
    for (const auto& [name, provider] : cases) {
        EXPECT_EQ(in_process_provider(name), provider) << name;
    }
    // Every name the engine accepts means the same provider here.
    for (const char* name :
         {"cpu", "cuda", "openvino_cpu", "openvino_gpu", "openvino_npu", "openvino_auto"}) {
        const auto engine = quorvantel::studio::parse_provider(name);
        ASSERT_TRUE(engine) << name;
        EXPECT_EQ(in_process_provider(name), *engine) << name;
    }
}

TEST(PreviewInProcessJobOptions, SettingsAndDefinitionGiveTheLoadingOptions) {
    project::VocalRenderSettings settings = project::VocalRenderSettings::cpu(1);
    settings.threads = 0;
    settings.timing_provider = "cuda";
    settings.pitch_provider = "openvino-gpu";
    settings.melspec_provider = "cuda";
    track::VocalTrackDefinition definition;
    definition.pitch_seed = 9;
    const auto options = in_process_load_options(settings, definition, fs::path("/rt/lib.so"));
    EXPECT_EQ(options.threads, 1u);
    EXPECT_EQ(options.provider, ComputeProvider::Cpu);
    EXPECT_EQ(options.timing_provider, ComputeProvider::Cuda);
    EXPECT_EQ(options.pitch_provider, ComputeProvider::OpenVinoGpu);
    EXPECT_EQ(options.melspec_provider, std::nullopt);
    EXPECT_EQ(options.vocoder_provider, std::nullopt);
    EXPECT_EQ(options.pitch_seed, 9u);
    EXPECT_EQ(options.ort_lib, fs::path("/rt/lib.so"));
}

TEST(PreviewInProcessJobOptions, APolicyAndTheToneWeightAreExclusive) {
    track::VocalTrackDefinition definition;
    definition.vietnamese_tone_weight = 1.5f;
    definition.pitch_influence_enabled = true;
    definition.pitch_influence_amount = 2.0f;
    const auto tone = quorvantel::hooks::PostPitchConfig::from_definition(definition);
    EXPECT_EQ(tone.tone_weight, 1.0f);
    EXPECT_FALSE(tone.influence_enabled);
    EXPECT_FALSE(tone.influence_policy);

    definition.pitch_influence_policy.emplace();
    const auto policy = quorvantel::hooks::PostPitchConfig::from_definition(definition);
    EXPECT_EQ(policy.tone_weight, std::nullopt);
    EXPECT_TRUE(policy.influence_enabled);
    EXPECT_EQ(policy.influence_amount, 1.0f);
    EXPECT_TRUE(policy.influence_policy);
}

}  // namespace
}  // namespace velmora::workers::jobs
