#pragma once

// The onnx unit, the runtime binding: the runtime (this header), sessions, the model contracts
// (contract.hpp, the one table of tensor names), tensors and their binding, the run memo that
// answers a session's repeated runs (run_memo.hpp), the model-file rewriting (seeding, OpenVINO
// copies), the voice folder and the model set's sessions (voice.hpp, model_set.hpp); its loading
// options carry no post-pitch settings.
//
// Finding the ONNX Runtime library on disk and loading it, once per process.
// The library is never linked at build time: it is loaded by path with dlopen
// when the first model is loaded, and stays loaded until the process ends.

#include <onnxruntime_c_api.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "quorvantel/onnx/provider.hpp"

namespace quorvantel::onnx {

// The C API version the engine is written against. Asking for it (rather than
// the header's newest) keeps a newer header from requesting an API that an
// older supported runtime lacks.
inline constexpr std::uint32_t kOrtApiVersion = 24;

// Where a runtime library path came from.
enum class RuntimeSource : std::uint8_t {
    Explicit,     // the caller passed a path (--ort-lib or the loading options)
    Environment,  // QUORVANTEL_ORT_LIB
    Bundled,      // found beside the engine's executable
};

std::string_view diagnostic_name(RuntimeSource source);

struct ResolvedRuntime {
    RuntimeSource source = RuntimeSource::Explicit;
    std::filesystem::path path;  // canonical

    bool operator==(const ResolvedRuntime&) const = default;
};

// A failure of locating or loading the runtime: the text shown, and the chain
// of its causes (operating-system or loader failures), outermost first.
struct RuntimeFailure {
    std::string message;
    std::vector<std::string> causes;

    // The outermost text only; the causes are reached through the chain.
    const std::string& display() const { return message; }
    void append_causes(std::vector<std::string>& out) const {
        out.insert(out.end(), causes.begin(), causes.end());
    }
    bool operator==(const RuntimeFailure&) const = default;
};

// What resolution asks of the process: its executable's path and its
// environment. Tests replace both.
struct RuntimeHost {
    std::function<std::expected<std::filesystem::path, std::error_code>()> executable_path;
    // The raw value of an environment variable; nullopt when it is not set.
    std::function<std::optional<std::string>(const char* name)> environment;
};

// The running process: the base library's executable path and getenv.
const RuntimeHost& system_runtime_host();

// Locates the library file: an explicit path (even an empty one), else
// QUORVANTEL_ORT_LIB, else the one versioned libonnxruntime.so.* beside the
// executable (in its `openvino` folder for an OpenVINO provider).
std::expected<ResolvedRuntime, RuntimeFailure> resolve_runtime(
    const std::optional<std::filesystem::path>& explicit_path, ComputeProvider runtime_provider,
    const RuntimeHost& host = system_runtime_host());

// Loads the library at `path` and creates the process-wide environment, once per
// process. A second call with the same path succeeds at once; one with another
// path fails and leaves the first runtime in use.
std::expected<void, RuntimeFailure> initialize_runtime(const std::filesystem::path& path);

// The initialised runtime, shared by every session of the process.
struct Runtime {
    const OrtApi* api = nullptr;
    OrtEnv* env = nullptr;
    // The CPU provider's registration, exported by the library itself.
    OrtStatus*(ORT_API_CALL* append_cpu_provider)(OrtSessionOptions* options,
                                                  int use_arena) = nullptr;
};

// nullptr until initialize_runtime has succeeded.
const Runtime* current_runtime();

// Release and version checks of a runtime's version text ("1.31.1").
struct RuntimeRelease {
    std::uint32_t major = 0;
    std::uint32_t minor = 0;

    auto operator<=>(const RuntimeRelease&) const = default;
};
inline constexpr RuntimeRelease kMinimumRuntimeRelease{1, 24};
inline constexpr RuntimeRelease kTestedRuntimeRelease{1, 31};
std::optional<RuntimeRelease> parse_runtime_release(std::string_view version_text);

}  // namespace quorvantel::onnx
