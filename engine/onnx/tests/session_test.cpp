/*
 * Tests session loading, from the choice of execution providers to the errors and log events that
 * come out of it. The tests of plans, names and device text compare tables of cases and need no
 * runtime. Those that reach the real library first call test::initialize_real_runtime, which
 * starts the process's runtime and then empties the log capture, so a later take_events returns
 * only what the test itself caused. Failures are compared as error values or display text, because
 * both the fields and the wording are fixed here.
 */
#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "quorvantel/onnx/ort_error.hpp"
#include "quorvantel/onnx/runtime.hpp"
#include "quorvantel/onnx/session.hpp"
#include "quorvantel/onnx/tensors.hpp"
#include "support.hpp"

namespace quorvantel::onnx {
namespace {

namespace fs = std::filesystem;
using Pairs = std::vector<std::pair<std::string, std::string>>;

// Models are found by one-letter file names in this folder; the tests below add the file they
// need.
const fs::path kVoice = fs::path(VELMORA_TESTVOICE_DIR) / "basic";

// (.+ )?CPU device-[0-9]+
bool matches_cpu_device(std::string_view text) {
    // The last occurrence is used, so text in front of it that happens to contain the same words
    // cannot hide the real suffix.
    const auto at = text.rfind("CPU device-");
    if (at == std::string_view::npos) {
        return false;
    }
    // 11 is the length of "CPU device-", so id holds what follows the hyphen.
    const std::string_view id = text.substr(at + 11);
    // At least one digit is needed, and nothing but digits may follow: "CPU device-" and "CPU
    // device-0x" are both refused.
    if (id.empty() || id.find_first_not_of("0123456789") != std::string_view::npos) {
        return false;
    }
    // A prefix needs at least one character and then a space. "AMD CPU device-0" gives at == 4 and
    // passes, while " CPU device-0" gives at == 1 and fails.
    return at == 0 || (at >= 2 && text[at - 1] == ' ');
}

TEST(OnnxSession, ProviderPlans) {
    // The expected last entry of each plan whose requested provider is not plain Cpu. Its final
    // flag is false, where the requested provider's own entry has true.
    const ProviderRegistration cpu_fallback{ExecutionProviderKind::Cpu, {}, false};
    struct Case {
        std::string name;
        ComputeProvider provider;
        std::optional<fs::path> cache;
        std::vector<ProviderRegistration> plan;
    };
    // Only the OpenVINO plans carry the thread count and the cache folder; plain Cpu gives the
    // same single entry with or without a folder. Option order matters, since the vectors are
    // compared element by element. In the non-UTF-8 case the byte ff cannot stand in a UTF-8
    // option string, so it becomes ef bf bd, the encoding of the replacement character U+FFFD.
    const std::vector<Case> cases{
        {"cpu", ComputeProvider::Cpu, std::nullopt, {{ExecutionProviderKind::Cpu, {}, true}}},
        {"cpu ignores the cache folder",
         ComputeProvider::Cpu,
         fs::path("/cache"),
         {{ExecutionProviderKind::Cpu, {}, true}}},
        {"cuda",
         ComputeProvider::Cuda,
         std::nullopt,
         {{ExecutionProviderKind::Cuda, {{"device_id", "0"}}, true}, cpu_fallback}},
        {"openvino without cache",
         ComputeProvider::OpenVinoGpu,
         std::nullopt,
         {{ExecutionProviderKind::OpenVino,
           {{"device_type", "GPU"}, {"num_of_threads", "4"}, {"disable_dynamic_shapes", "true"}},
           true},
          cpu_fallback}},
        {"openvino with cache",
         ComputeProvider::OpenVinoNpu,
         fs::path("/var/cache/ov"),
         {{ExecutionProviderKind::OpenVino,
           {{"device_type", "NPU"},
            {"num_of_threads", "4"},
            {"disable_dynamic_shapes", "true"},
            {"cache_dir", "/var/cache/ov"}},
           true},
          cpu_fallback}},
        {"non-UTF-8 cache folder",
         ComputeProvider::OpenVinoAuto,
         fs::path("/tmp/ov\xff"),
         {{ExecutionProviderKind::OpenVino,
           {{"device_type", "AUTO"},
            {"num_of_threads", "4"},
            {"disable_dynamic_shapes", "true"},
            {"cache_dir", "/tmp/ov\xef\xbf\xbd"}},
           true},
          cpu_fallback}},
        {"openvino cpu",
         ComputeProvider::OpenVinoCpu,
         std::nullopt,
         {{ExecutionProviderKind::OpenVino,
           {{"device_type", "CPU"}, {"num_of_threads", "4"}, {"disable_dynamic_shapes", "true"}},
           true},
          cpu_fallback}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The thread count 4 is given to every case and must show up as the text "4" in the
        // OpenVINO options.
        EXPECT_EQ(provider_plan(c.provider, 4, c.cache), c.plan);
    }
}

TEST(OnnxSession, DiagnosticNames) {
    const std::vector<std::pair<ComputeProvider, std::string_view>> names{
        {ComputeProvider::Cpu, "Cpu"},
        {ComputeProvider::Cuda, "Cuda"},
        {ComputeProvider::OpenVinoCpu, "OpenVinoCpu"},
        {ComputeProvider::OpenVinoGpu, "OpenVinoGpu"},
        {ComputeProvider::OpenVinoNpu, "OpenVinoNpu"},
        {ComputeProvider::OpenVinoAuto, "OpenVinoAuto"},
    };
    for (const auto& [provider, name] : names) {
        EXPECT_EQ(diagnostic_name(provider), name);
        // The expected answer comes from the name's prefix, so one table checks both functions and
        // they cannot drift apart.
        EXPECT_EQ(is_openvino(provider), name.starts_with("OpenVino"));
    }
}

TEST(OnnxSession, ThreadCountBeyondIntFailsBeforeTheRuntimeIsAsked) {
    // No runtime is initialised here: the count is checked first.
    const fs::path model = kVoice / "t.bin";
    // 2147483648 is one more than the largest 32-bit int, so it is the smallest count that must be
    // refused.
    auto session = load_session_with_options("timing", model, 2147483648ull, ComputeProvider::Cpu,
                                             std::nullopt);
    ASSERT_FALSE(session.has_value());
    EXPECT_EQ(session.error(),
              error::Error(error::ModelLoad{
                  "timing", model, "intra-op thread count 2147483648 exceeds 2147483647"}));
}

TEST(OnnxSession, LoadsTheTimingModelOnCpu) {
    // This also clears the capture, so the two events counted below belong to this load alone.
    ASSERT_TRUE(test::initialize_real_runtime());
    auto session = load_session_with_options("timing", kVoice / "t.bin", 2, ComputeProvider::Cpu,
                                             std::nullopt);
    ASSERT_TRUE(session.has_value()) << session.error().display();
    EXPECT_NE(session->get(), nullptr);

    // Without an argument, take_events keeps only the target "quorvantel::onnx"; messages of the
    // runtime itself under "ort" do not disturb the count.
    const auto events = test::take_events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].message(), "ONNX session load started");
    EXPECT_EQ(events[1].message(), "ONNX session load completed");
    // number() gives -1 for an absent field, so this also proves that elapsed_ms was written. Zero
    // is allowed for a load shorter than a millisecond.
    EXPECT_GE(events[1].number("elapsed_ms"), 0);
    for (const auto& event : events) {
        EXPECT_EQ(event.level(), "INFO");
        // The load's details sit on the enclosing span and not on the event, so both the start and
        // the completion must carry them.
        const auto* span = event.span();
        ASSERT_NE(span, nullptr);
        EXPECT_EQ(*span->find("name")->as_string(), "onnx.session_load");
        EXPECT_EQ(*span->find("stage")->as_string(), "timing");
        EXPECT_EQ(*span->find("model_path")->as_string(), (kVoice / "t.bin").string());
        EXPECT_EQ(*span->find("provider")->as_string(), "Cpu");
        const auto* threads = span->find("intra_threads");
        ASSERT_NE(threads, nullptr);
        // The JSON value may hold a whole number as signed or unsigned, and either form of 2 is
        // accepted.
        EXPECT_TRUE((threads->get_if<std::int64_t>() && *threads->get_if<std::int64_t>() == 2) ||
                    (threads->get_if<std::uint64_t>() && *threads->get_if<std::uint64_t>() == 2));
    }
}

std::size_t process_threads() {
    // Linux keeps one entry per live thread in /proc/self/task, so the distance to the end
    // iterator is the current thread count, the calling thread included.
    return static_cast<std::size_t>(
        std::distance(fs::directory_iterator("/proc/self/task"), fs::directory_iterator()));
}

// A session on its caller starts none of its four threads' workers, gives
// the outputs of the four threads byte for byte, and is released without
// waiting for any of them.
TEST(OnnxSession, ASessionOnItsCallerStartsNoWorkers) {
    ASSERT_TRUE(test::initialize_real_runtime());
    constexpr std::uint64_t kThreads = 4;
    constexpr std::int64_t kFrames = 400;
    // 400 rows of 101 floats, 40400 in all. Every column starts at -3 and the loop then overwrites
    // the last one.
    std::vector<float> frames(static_cast<std::size_t>(kFrames) * 101, -3.0F);
    for (std::size_t f = 0; f < static_cast<std::size_t>(kFrames); ++f) {
        // Index f * 101 + 100 is the last column of row f. The value climbs from 220 to 259 and
        // starts again every 40 rows, so row 41 holds 221.
        frames[f * 101 + 100] = 220.0F + static_cast<float>(f % 40);
    }
    // The product of the dimensions must equal the length of frames, 1 * 400 * 101 = 40400.
    const std::array<std::int64_t, 3> shape = {1, kFrames, 101};
    // Outlives both passes of the loop, so the second can compare its samples with those of the
    // first.
    std::optional<std::vector<float>> with_workers;
    // false must come first: that pass supplies the reference output of the session with workers.
    for (bool on_caller : {false, true}) {
        SCOPED_TRACE(on_caller);
        // Taken before the load, because both thread checks below are relative to it.
        const std::size_t before = process_threads();
        {
            // The inner block ends the session's life before the last thread count of the pass is
            // taken.
            auto session = load_session_with_options("vocoder", kVoice / "v.bin", kThreads,
                                                     ComputeProvider::Cpu, std::nullopt, on_caller);
            ASSERT_TRUE(session.has_value()) << session.error().display();
            // The calling thread counts as one of the four, so a normal session adds 3 threads and
            // a session on its caller adds none.
            EXPECT_EQ(process_threads() - before, on_caller ? 0 : kThreads - 1);
            std::vector<Value> inputs;
            // The tensor refers to the memory of frames instead of copying it, so frames must stay
            // alive and unchanged until the run is over.
            inputs.push_back(*tensor_ref("vocoder", std::span<const float>(frames), shape));
            static constexpr std::array<const char*, 1> kInputs = {"input"};
            static constexpr std::array<const char*, 1> kOutputs = {"output"};
            auto ran = run_session("vocoder", *session, kInputs, inputs, kOutputs);
            ASSERT_TRUE(ran.has_value()) << ran.error().display();
            auto view = view_finite("vocoder", *ran, "output");
            ASSERT_TRUE(view.has_value());
            // Copied out because the run's outputs are destroyed at the end of this block.
            const std::vector<float> samples(view->values.begin(), view->values.end());
            // The first pass stores its own samples and so compares them with themselves; the real
            // comparison happens in the second.
            if (!with_workers.has_value()) {
                with_workers = samples;
            }
            // Must hold before memcmp, which reads samples.size() floats from both buffers.
            ASSERT_EQ(samples.size(), with_workers->size());
            // Comparing bytes is stricter than comparing floats: 0.0 and -0.0 are equal as floats
            // but differ here.
            EXPECT_EQ(
                std::memcmp(samples.data(), with_workers->data(), samples.size() * sizeof(float)),
                0);
        }
        // Workers that were still running after the session's release would make this count too
        // high.
        EXPECT_EQ(process_threads(), before);
    }
}

TEST(OnnxSession, RuntimeMessagesReachTheLoggerUnderOrt) {
    ASSERT_TRUE(test::initialize_real_runtime());
    // Declared as one-dimensional, inferred as two-dimensional: the runtime warns.
    const fs::path model = fs::path(VELMORA_TESTVOICE_DIR) / "variants" / "vocoder_output_2d.bin";
    auto session =
        load_session_with_options("vocoder", model, 1, ComputeProvider::Cpu, std::nullopt);
    ASSERT_TRUE(session.has_value()) << session.error().display();
    // Selects the runtime's own messages. The load events of "quorvantel::onnx" are dropped by the
    // same call, since it empties the whole capture.
    const auto events = test::take_events("ort");
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events[0].level(), "WARN");
    EXPECT_NE(events[0].message().find("Error merging shape info"), std::string::npos);
    // The capture's filter lets "ort" through from warnings upwards, so any lower level here would
    // mean that the filter or the level mapping had changed.
    for (const auto& event : events) {
        EXPECT_TRUE(event.level() == "WARN" || event.level() == "ERROR") << event.message();
    }
}

TEST(OnnxSession, AMissingFileFailsBeforeTheRuntimeIsAsked) {
    ASSERT_TRUE(test::initialize_real_runtime());
    const fs::path model = kVoice / "absent.bin";
    auto session = load_session_with_options("pitch", model, 1, ComputeProvider::Cpu, std::nullopt);
    ASSERT_FALSE(session.has_value());
    EXPECT_EQ(session.error(),
              error::Error(error::ModelLoad{"pitch", model,
                                            "File at `" + model.string() + "` does not exist"}));
    // The display text puts the stage and path in front of the message, so the path appears twice.
    EXPECT_EQ(session.error().display(), "failed to load pitch model " + model.string() +
                                             ": File at `" + model.string() + "` does not exist");
    const auto events = test::take_events();
    // A failed load logs its start but no completion.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].message(), "ONNX session load started");
}

TEST(OnnxSession, AcceleratedProvidersFailOnTheCpuRuntime) {
    ASSERT_TRUE(test::initialize_real_runtime());
    const fs::path model = kVoice / "s.bin";
    // One provider of each accelerated family is enough to show that a request is refused and does
    // not quietly end up on the CPU fallback of its plan.
    for (ComputeProvider provider : {ComputeProvider::Cuda, ComputeProvider::OpenVinoGpu}) {
        SCOPED_TRACE(diagnostic_name(provider));
        auto session = load_session_with_options("melspec", model, 1, provider, std::nullopt);
        ASSERT_FALSE(session.has_value());
        // The wording of this failure is not fixed here, so the fields are checked one by one
        // instead of the whole error.
        const auto* load = session.error().get_if<error::ModelLoad>();
        ASSERT_NE(load, nullptr) << session.error().display();
        EXPECT_EQ(load->stage, "melspec");
        EXPECT_EQ(load->path, model);
        EXPECT_FALSE(load->message.empty());
        // The model file exists; this rules out that the load failed on the missing-file check and
        // never got as far as the provider.
        EXPECT_EQ(load->message.find("File at"), std::string::npos);
    }
}

TEST(OnnxSession, DeviceIdentifierFormat) {
    struct Case {
        std::optional<std::string_view> vendor;
        DeviceType type;
        std::uint32_t id;
        std::string text;
    };
    // A vendor that is absent, empty or only whitespace is left out together with its space; the
    // no-break space U+00A0 counts as whitespace. Any other vendor is kept untrimmed, so " X "
    // gives two spaces before GPU. The last id is the largest 32-bit value and must not turn
    // negative.
    const std::vector<Case> cases{
        {"Intel", DeviceType::Gpu, 1, "Intel GPU device-1"},
        {"", DeviceType::Gpu, 1, "GPU device-1"},
        {" \t\u00a0", DeviceType::Gpu, 1, "GPU device-1"},
        {std::nullopt, DeviceType::Npu, 0, "NPU device-0"},
        {" X ", DeviceType::Gpu, 1, " X  GPU device-1"},
        {"AMD", DeviceType::Cpu, 4294967295u, "AMD CPU device-4294967295"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(format_device_identifier(c.vendor, c.type, c.id), c.text);
    }
}

TEST(OnnxSession, DeviceWalkOfTheCpuRuntime) {
    // Holds only while nothing in this process has initialised the runtime, so it must stay ahead
    // of the next line.
    EXPECT_EQ(ort_device_identifier(ComputeProvider::Cpu), std::nullopt);  // no runtime yet
    ASSERT_TRUE(test::initialize_real_runtime());
    const auto cpu = ort_device_identifier(ComputeProvider::Cpu);
    ASSERT_TRUE(cpu.has_value());
    // Vendor and id depend on the machine, so only the form of the text is checked.
    EXPECT_TRUE(matches_cpu_device(*cpu)) << *cpu;
    EXPECT_EQ(ort_device_identifier(ComputeProvider::Cuda), std::nullopt);
    EXPECT_EQ(ort_device_identifier(ComputeProvider::OpenVinoAuto), std::nullopt);
    EXPECT_EQ(ort_device_identifier(ComputeProvider::OpenVinoNpu), std::nullopt);
}

TEST(EngineError, RuntimeFailuresCarryTheRuntimeMessage) {
    ASSERT_TRUE(test::initialize_real_runtime());
    // current_runtime() is dereferenced here, which is why initialisation comes first.
    const OrtApi& api = *current_runtime()->api;

    // The status is passed straight on and the test keeps no pointer to it; its text becomes the
    // message, while the code ORT_FAIL does not appear.
    const error::Error run = inference_error("vocoder", api.CreateStatus(ORT_FAIL, "bad tensor"));
    EXPECT_EQ(run.display(), "vocoder inference failed: bad tensor");
    EXPECT_EQ(run, error::Error(error::Inference{"vocoder", "bad tensor"}));

    // This path need not exist: it is only carried into the errors.
    const fs::path model = "/voices/a/p.bin";
    const error::Error plain =
        model_load_error("pitch", model, api.CreateStatus(ORT_NO_SUCHFILE, "no such file"));
    EXPECT_EQ(plain, error::Error(error::ModelLoad{"pitch", model, "no such file"}));

    OrtSessionOptions* options = nullptr;
    ASSERT_EQ(api.CreateSessionOptions(&options), nullptr);
    // Passing a SessionBuilder along with the status must leave the error the same as without one:
    // stage, path and runtime message.
    const error::Error built =
        model_load_error("timing", model, api.CreateStatus(ORT_INVALID_ARGUMENT, "bad option"),
                         SessionBuilder(options));
    EXPECT_EQ(built.display(), "failed to load timing model /voices/a/p.bin: bad option");
}

}  // namespace
}  // namespace quorvantel::onnx
