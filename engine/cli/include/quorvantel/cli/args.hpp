#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

namespace quorvantel::cli {

// The records the command line is read into once at start-up. Paths hold the
// argument's bytes as given; texts are UTF-8.

// The diagnostics format on standard error.
enum class LogFormat : std::uint8_t { Pretty, Json };

// The execution provider of a model, in the order of its command-line texts.
enum class Provider : std::uint8_t {
    Cpu,
    Cuda,
    OpenvinoCpu,
    OpenvinoGpu,
    OpenvinoNpu,
    OpenvinoAuto,
};

// The stage contract of an artifact given to `npu-compile`.
enum class NpuStageArg : std::uint8_t { Timing, Pitch, Melspec, Vocoder };

// The accepted command-line texts, in order; an enumerator's position is its
// value.
std::span<const std::string_view> log_format_texts();  // "pretty", "json"
std::span<const std::string_view> provider_texts();    // "cpu", "cuda", "openvino-cpu", ...
std::span<const std::string_view> npu_stage_texts();   // "timing", "pitch", "melspec", "vocoder"

std::string_view text(LogFormat format);
std::string_view text(Provider provider);
std::string_view text(NpuStageArg stage);

// The variant names written in diagnostic records: "Pretty", "Json"; "Cpu",
// "Cuda", "OpenvinoCpu", "OpenvinoGpu", "OpenvinoNpu", "OpenvinoAuto";
// "Timing", "Pitch", "Melspec", "Vocoder".
std::string_view debug_name(LogFormat format);
std::string_view debug_name(Provider provider);
std::string_view debug_name(NpuStageArg stage);

// "MODELS/" followed by the default voice folder of a track definition.
std::string_view default_model_dir_text();

// The model and runtime options shared by the render and the single-stage
// commands.
struct ModelArgs {
    std::filesystem::path model_dir{};
    std::optional<std::filesystem::path> ort_lib{};
    std::uint64_t threads = 1;
    Provider provider = Provider::Cpu;
    std::optional<Provider> timing_provider{};
    std::optional<Provider> pitch_provider{};
    std::optional<Provider> melspec_provider{};
    std::optional<Provider> vocoder_provider{};
    std::optional<std::filesystem::path> openvino_cache_dir{};

    friend bool operator==(const ModelArgs&, const ModelArgs&) = default;
};

// The default label render.
struct RenderArgs {
    std::optional<std::filesystem::path> label{};
    ModelArgs model{};
    std::filesystem::path output_dir{};
    std::optional<std::string> stem{};
    bool skip_timing = false;
    float vietnamese_tone_weight = 0.0f;

    friend bool operator==(const RenderArgs&, const RenderArgs&) = default;
};

struct StudioArgs {
    bool stdio = false;
    std::filesystem::path project{};

    friend bool operator==(const StudioArgs&, const StudioArgs&) = default;
};

struct TimingArgs {
    std::filesystem::path label{};
    std::filesystem::path output{};
    ModelArgs model{};

    friend bool operator==(const TimingArgs&, const TimingArgs&) = default;
};

struct PitchArgs {
    std::filesystem::path score_lab{};
    std::filesystem::path timed_lab{};
    std::filesystem::path output{};
    std::optional<std::uint32_t> seed{};
    ModelArgs model{};

    friend bool operator==(const PitchArgs&, const PitchArgs&) = default;
};

struct PitchStudyArgs {
    std::filesystem::path label{};
    std::filesystem::path timed_lab{};
    std::filesystem::path output_dir{};
    std::uint64_t trials = 16;
    std::uint32_t seed_base = 1;
    std::uint64_t jobs = 1;
    std::optional<std::uint64_t> sample_start{};
    std::optional<std::uint64_t> sample_end{};
    ModelArgs model{};

    friend bool operator==(const PitchStudyArgs&, const PitchStudyArgs&) = default;
};

struct VocodeArgs {
    std::filesystem::path melspec{};
    std::filesystem::path f0{};
    std::filesystem::path output{};
    std::uint64_t start_frame = 0;
    std::optional<std::uint64_t> frames{};
    ModelArgs model{};

    friend bool operator==(const VocodeArgs&, const VocodeArgs&) = default;
};

struct NpuCompileArgs {
    std::filesystem::path model{};
    NpuStageArg stage = NpuStageArg::Timing;
    std::uint64_t phonemes = 0;
    std::uint64_t frames = 0;

    friend bool operator==(const NpuCompileArgs&, const NpuCompileArgs&) = default;
};

// One alternative per subcommand, in the order "studio", "timing", "pitch",
// "pitch-study", "vocode", "npu-compile".
using Command =
    std::variant<StudioArgs, TimingArgs, PitchArgs, PitchStudyArgs, VocodeArgs, NpuCompileArgs>;

// The subcommand names in the order of Command's alternatives.
std::span<const std::string_view> command_names();

// The whole command line.
struct Args {
    LogFormat log_format = LogFormat::Pretty;
    std::optional<Command> command{};
    RenderArgs render{};

    friend bool operator==(const Args&, const Args&) = default;
};

}  // namespace quorvantel::cli
