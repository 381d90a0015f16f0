/*
 * Creates ONNX Runtime sessions and owns the handles behind them. load_session_with_options is the
 * main path: session_builder registers the execution providers that provider_plan lists,
 * apply_session_settings sets threading and optimisation, and the session is then created from the
 * model file. Session and SessionBuilder release their runtime objects when destroyed, so an early
 * error return frees what was made so far. The runtime must be initialised first, as the handles
 * are made and freed through its API table. The last part describes the hardware device behind a
 * provider.
 */
#include "quorvantel/onnx/session.hpp"

#include <fmt/format.h>

#include <chrono>
#include <climits>
#include <system_error>

#include "ort_status.hpp"
#include "quorvantel/onnx/ort_error.hpp"
#include "quorvantel/onnx/runtime.hpp"
#include "quorvantel/progress/observer.hpp"
#include "velmora/base/fs.hpp"
#include "velmora/base/log.hpp"
#include "velmora/base/unicode.hpp"

namespace quorvantel::onnx {

namespace fs = std::filesystem;

// Moves the old contents into a local object, whose destructor releases the old handle at the end
// of the block. The self-check is needed because assigning to itself would otherwise empty the
// session.
Session& Session::operator=(Session&& other) noexcept {
    if (this != &other) {
        Session dropped(std::move(*this));
        // Leaving null behind stops the destructor of other from releasing the same handle a
        // second time.
        session_ = std::exchange(other.session_, nullptr);
        model_identity_ = std::move(other.model_identity_);
        memo_ = std::move(other.memo_);
    }
    return *this;
}

// Sets the identity and the memo together, replacing earlier ones; both move with the session on
// assignment.
void Session::use_run_memo(std::string model_identity, std::shared_ptr<RunMemo> memo) {
    model_identity_ = std::move(model_identity);
    memo_ = std::move(memo);
}

Session::~Session() {
    // A moved-from session holds null and has nothing to release.
    if (session_ != nullptr) {
        detail::api().ReleaseSession(session_);
    }
}

// Works as in Session: the local object takes the old options and frees them at the end of the
// block.
SessionBuilder& SessionBuilder::operator=(SessionBuilder&& other) noexcept {
    if (this != &other) {
        SessionBuilder dropped(std::move(*this));
        options_ = std::exchange(other.options_, nullptr);
    }
    return *this;
}

SessionBuilder::~SessionBuilder() {
    if (options_ != nullptr) {
        detail::api().ReleaseSessionOptions(options_);
    }
}

namespace {

namespace log = velmora::base;

constexpr std::string_view kTarget = "quorvantel::onnx";

// Gives the value for OpenVINO's `device_type` option. Providers that do not run through OpenVINO
// give an empty string; provider_plan asks only for the four that do.
std::string_view openvino_device_type(ComputeProvider provider) {
    switch (provider) {
        case ComputeProvider::OpenVinoCpu:
            return "CPU";
        case ComputeProvider::OpenVinoGpu:
            return "GPU";
        case ComputeProvider::OpenVinoNpu:
            return "NPU";
        case ComputeProvider::OpenVinoAuto:
            return "AUTO";
        case ComputeProvider::Cpu:
        case ComputeProvider::Cuda:
            break;
    }
    return "";
}

// The runtime takes the intra-op thread count as an int.
std::expected<int, error::Error> intra_op_threads(std::string_view stage, const fs::path& path,
                                                  std::uint64_t threads) {
    if (threads > static_cast<std::uint64_t>(INT_MAX)) {
        return std::unexpected(error::ModelLoad{
            stage, path, fmt::format("intra-op thread count {} exceeds {}", threads, INT_MAX)});
    }
    return static_cast<int>(threads);
}

// Splits option pairs into the two parallel C arrays the runtime expects, where keys[i] belongs to
// values[i]. The pointers borrow from the strings passed in, so those must outlive this object and
// stay unchanged.
struct KeyValueArrays {
    std::vector<const char*> keys;
    std::vector<const char*> values;

    explicit KeyValueArrays(const std::vector<std::pair<std::string, std::string>>& options) {
        // Binding by reference is essential: a copy of the pair would die at the end of each step
        // and leave its pointers dangling.
        for (const auto& [key, value] : options) {
            keys.push_back(key.c_str());
            values.push_back(value.c_str());
        }
    }
};

// Adds one provider to the session options. Null means success; otherwise the caller receives the
// status and has to deal with it.
OrtStatus* register_provider(const Runtime& runtime, OrtSessionOptions* options,
                             const ProviderRegistration& registration) {
    const OrtApi& api = *runtime.api;
    const KeyValueArrays pairs(registration.options);
    switch (registration.kind) {
        case ExecutionProviderKind::Cpu:
            return runtime.append_cpu_provider(options, 1);
        case ExecutionProviderKind::Cuda: {
            OrtCUDAProviderOptionsV2* cuda = nullptr;
            if (OrtStatus* status = api.CreateCUDAProviderOptions(&cuda)) {
                return status;
            }
            OrtStatus* status = api.UpdateCUDAProviderOptions(
                cuda, pairs.keys.data(), pairs.values.data(), pairs.keys.size());
            // Appends only if the update worked, so the first error is the one returned. The CUDA
            // options object is released below on both outcomes.
            if (status == nullptr) {
                status = api.SessionOptionsAppendExecutionProvider_CUDA_V2(options, cuda);
            }
            api.ReleaseCUDAProviderOptions(cuda);
            return status;
        }
        case ExecutionProviderKind::OpenVino:
            return api.SessionOptionsAppendExecutionProvider_OpenVINO_V2(
                options, pairs.keys.data(), pairs.values.data(), pairs.keys.size());
    }
    return nullptr;
}

}  // namespace

// Lists the providers in the order they are registered, which the runtime treats as order of
// preference. For OpenVinoGpu with 4 threads and no cache folder, the plan is OpenVINO with
// device_type "GPU", num_of_threads "4" and disable_dynamic_shapes "true", followed by the CPU.
std::vector<ProviderRegistration> provider_plan(ComputeProvider provider, std::uint64_t threads,
                                                const std::optional<fs::path>& openvino_cache_dir) {
    // Not fatal: if this registration fails, the session is still built with the requested
    // provider ahead of it.
    const ProviderRegistration cpu_fallback{ExecutionProviderKind::Cpu, {}, false};
    switch (provider) {
        case ComputeProvider::Cpu:
            return {ProviderRegistration{ExecutionProviderKind::Cpu, {}, true}};
        case ComputeProvider::Cuda:
            return {ProviderRegistration{ExecutionProviderKind::Cuda, {{"device_id", "0"}}, true},
                    cpu_fallback};
        case ComputeProvider::OpenVinoCpu:
        case ComputeProvider::OpenVinoGpu:
        case ComputeProvider::OpenVinoNpu:
        case ComputeProvider::OpenVinoAuto: {
            ProviderRegistration openvino{ExecutionProviderKind::OpenVino, {}, true};
            openvino.options.emplace_back("device_type", openvino_device_type(provider));
            openvino.options.emplace_back("num_of_threads", fmt::format("{}", threads));
            openvino.options.emplace_back("disable_dynamic_shapes", "true");
            // Without a folder the option is left out entirely, not sent as an empty value.
            if (openvino_cache_dir) {
                openvino.options.emplace_back("cache_dir",
                                              velmora::base::path_text(*openvino_cache_dir));
            }
            return {std::move(openvino), cpu_fallback};
        }
    }
    // Reached only by a value outside the enumerators; an empty plan registers nothing.
    return {};
}

// Produces session options with the providers registered. The order of registration decides their
// priority, so the plan is worked through from front to back.
std::expected<SessionBuilder, error::Error> session_builder(
    std::string_view stage, const fs::path& model_path, std::uint64_t threads,
    ComputeProvider provider, const std::optional<fs::path>& openvino_cache_dir) {
    // Only the check matters here, since the converted value is not used. It stops an oversized
    // count before options are created or the number is passed on to OpenVINO as text.
    if (auto checked = intra_op_threads(stage, model_path, threads); !checked) {
        return std::unexpected(std::move(checked.error()));
    }
    const Runtime* runtime = current_runtime();
    if (runtime == nullptr) {
        return std::unexpected(
            error::ModelLoad{stage, model_path, "ONNX Runtime is not initialized"});
    }
    OrtSessionOptions* raw = nullptr;
    if (OrtStatus* status = runtime->api->CreateSessionOptions(&raw)) {
        return std::unexpected(model_load_error(stage, model_path, status));
    }
    // From here the builder owns the raw options, so the returns below cannot leak them.
    SessionBuilder builder(raw);
    for (const ProviderRegistration& registration :
         provider_plan(provider, threads, openvino_cache_dir)) {
        OrtStatus* status = register_provider(*runtime, builder.get(), registration);
        if (status == nullptr) {
            continue;
        }
        // The requested provider must register, or the caller would silently get a session on
        // something else. A fallback that fails is only logged, and the loop goes on.
        if (registration.fatal) {
            return std::unexpected(model_load_error(stage, model_path, status, std::move(builder)));
        }
        log::log_event(log::LogLevel::Debug, kTarget,
                       "fallback execution provider registration failed",
                       {{"stage", stage},
                        {"model_path", velmora::base::path_text(model_path)},
                        {"error", detail::take_status_message(status)}});
    }
    return builder;
}

namespace {

// The runtime asks for a session's workers while it makes the session and
// ends each with the session: a session on its caller starts none.
OrtCustomThreadHandle worker_never_started(void*, OrtThreadWorkerFn, void*) {
    static const char kNoThread = 0;
    return reinterpret_cast<OrtCustomThreadHandle>(&kNoThread);
}

// Counterpart of the function above: no thread was started, so there is nothing to wait for.
void join_worker_never_started(OrtCustomThreadHandle) {}

}  // namespace

// Applies the settings as a chain in which each call runs only while the status is still null. The
// first failure is therefore kept for the error message, and no later call can overwrite a status
// that still has to be handled.
std::expected<void, error::Error> apply_session_settings(SessionBuilder& builder,
                                                         std::string_view stage,
                                                         const fs::path& model_path,
                                                         std::uint64_t threads, bool on_caller) {
    auto intra = intra_op_threads(stage, model_path, threads);
    if (!intra) {
        return std::unexpected(std::move(intra.error()));
    }
    const OrtApi& api = detail::api();
    OrtSessionOptions* options = builder.get();
    // Level 3 of the runtime's scale: above extended (2), below "all" (99).
    OrtStatus* status =
        api.SetSessionGraphOptimizationLevel(options, static_cast<GraphOptimizationLevel>(3));
    if (status == nullptr) {
        status = api.SetIntraOpNumThreads(options, *intra);
    }
    if (status == nullptr) {
        // Sequential mode runs a model's operators one after another, so parallel work happens
        // only inside an operator, with the thread count set above.
        status = api.SetSessionExecutionMode(options, ORT_SEQUENTIAL);
    }
    if (status == nullptr) {
        // Memory patterns plan a run's allocations ahead from the input shapes; switching them off
        // does without that planning.
        status = api.DisableMemPattern(options);
    }
    if (status == nullptr) {
        // An idle worker waits for work asleep: spinning ones take the cores
        // from the other sessions' runs (a studio mix runs several at once)
        // and from everything else the machine runs, for a few microseconds'
        // quicker start of the next parallel step.
        status = api.AddSessionConfigEntry(options, "session.intra_op.allow_spinning", "0");
    }
    // The two hooks belong together: a handle from the replacement create function is not a real
    // thread and must not reach the default join.
    if (on_caller) {
        if (status == nullptr) {
            status = api.SessionOptionsSetCustomCreateThreadFn(options, worker_never_started);
        }
        if (status == nullptr) {
            status = api.SessionOptionsSetCustomJoinThreadFn(options, join_worker_never_started);
        }
    }
    if (status != nullptr) {
        return std::unexpected(model_load_error(stage, model_path, status));
    }
    return {};
}

// Loads a model file into a session. Problems with the thread count, the runtime or the providers
// are reported before a missing file, because the options are completed before the path is looked
// at.
std::expected<Session, error::Error> load_session_with_options(
    std::string_view stage, const fs::path& model_path, std::uint64_t threads,
    ComputeProvider provider, const std::optional<fs::path>& openvino_cache_dir, bool on_caller) {
    const log::EnteredLogSpan span("onnx.session_load",
                                   {{"stage", stage},
                                    {"model_path", velmora::base::path_text(model_path)},
                                    {"intra_threads", threads},
                                    {"on_caller", on_caller},
                                    {"provider", diagnostic_name(provider)}});
    const auto start = std::chrono::steady_clock::now();
    log::log_event(log::LogLevel::Info, kTarget, "ONNX session load started");
    auto builder = session_builder(stage, model_path, threads, provider, openvino_cache_dir);
    if (!builder) {
        return std::unexpected(std::move(builder.error()));
    }
    if (auto applied = apply_session_settings(*builder, stage, model_path, threads, on_caller);
        !applied) {
        return std::unexpected(std::move(applied.error()));
    }
    std::error_code ec;
    // Asked ahead of CreateSession so that a wrong path gets a plain message. The error_code
    // overload keeps a failed lookup from throwing.
    if (!fs::exists(model_path, ec)) {
        return std::unexpected(error::ModelLoad{
            stage, model_path,
            fmt::format("File at `{}` does not exist", velmora::base::path_text(model_path))});
    }
    // session_builder has already failed if no runtime was published, so the pointer cannot be
    // null here.
    const Runtime& runtime = *current_runtime();
    OrtSession* session = nullptr;
    if (OrtStatus* status =
            runtime.api->CreateSession(runtime.env, model_path.c_str(), builder->get(), &session)) {
        return std::unexpected(model_load_error(stage, model_path, status, std::move(*builder)));
    }
    Session loaded(session);
    log::log_event(log::LogLevel::Info, kTarget, "ONNX session load completed",
                   {{"elapsed_ms", progress::elapsed_ms_since(start)}});
    return loaded;
}

// Builds the readable device name. Vendor "Acme" with a GPU and id 7 gives "Acme GPU device-7";
// with no vendor, or one of spaces only, it is "GPU device-7". A vendor that is used appears as it
// came, without trimming.
std::string format_device_identifier(std::optional<std::string_view> vendor, DeviceType type,
                                     std::uint32_t device_id) {
    const std::string_view type_text = type == DeviceType::Cpu   ? "CPU"
                                       : type == DeviceType::Gpu ? "GPU"
                                                                 : "NPU";
    // Stays true for an empty vendor, since the loop then never runs.
    bool blank = true;
    if (vendor) {
        std::size_t pos = 0;
        while (pos < vendor->size()) {
            const auto c = velmora::base::decode_utf8(*vendor, pos);
            // Characters that do not decode count as visible text, so the scan ends there and the
            // vendor is kept.
            if (!c || !velmora::base::is_white_space(*c)) {
                blank = false;
                break;
            }
        }
    }
    if (!vendor || blank) {
        return fmt::format("{} device-{}", type_text, device_id);
    }
    return fmt::format("{} {} device-{}", *vendor, type_text, device_id);
}

// Names the first device the runtime lists for a provider. Both the provider name and the hardware
// type have to match, because three OpenVINO choices share one provider name and differ only in
// type. No runtime, a failed query or no match gives nullopt, so the caller learns of no error.
std::optional<std::string> ort_device_identifier(ComputeProvider provider) {
    std::string_view wanted_name;
    // The same choice is held twice: wanted_type is compared with the runtime's enumeration, while
    // type is this library's own and goes into the text.
    OrtHardwareDeviceType wanted_type = OrtHardwareDeviceType_CPU;
    DeviceType type = DeviceType::Cpu;
    switch (provider) {
        case ComputeProvider::Cpu:
            wanted_name = "CPUExecutionProvider";
            break;
        case ComputeProvider::Cuda:
            wanted_name = "CUDAExecutionProvider";
            wanted_type = OrtHardwareDeviceType_GPU;
            type = DeviceType::Gpu;
            break;
        case ComputeProvider::OpenVinoCpu:
            wanted_name = "OpenVINOExecutionProvider";
            break;
        case ComputeProvider::OpenVinoGpu:
            wanted_name = "OpenVINOExecutionProvider";
            wanted_type = OrtHardwareDeviceType_GPU;
            type = DeviceType::Gpu;
            break;
        case ComputeProvider::OpenVinoNpu:
            wanted_name = "OpenVINOExecutionProvider";
            wanted_type = OrtHardwareDeviceType_NPU;
            type = DeviceType::Npu;
            break;
        case ComputeProvider::OpenVinoAuto:
            // With AUTO, OpenVINO picks the device itself, so there is no single type to look for.
            return std::nullopt;
    }
    const Runtime* runtime = current_runtime();
    if (runtime == nullptr || runtime->env == nullptr) {
        return std::nullopt;
    }
    const OrtApi& api = *runtime->api;
    const OrtEpDevice* const* devices = nullptr;
    std::size_t count = 0;
    if (OrtStatus* status = api.GetEpDevices(runtime->env, &devices, &count)) {
        // The failure is dropped on purpose, but its status still has to be released.
        api.ReleaseStatus(status);
        return std::nullopt;
    }
    for (std::size_t i = 0; i < count; ++i) {
        const OrtEpDevice* device = devices[i];
        if (device == nullptr) {
            continue;
        }
        const char* name = api.EpDevice_EpName(device);
        if (name == nullptr || std::string_view(name) != wanted_name) {
            continue;
        }
        const OrtHardwareDevice* hardware = api.EpDevice_Device(device);
        if (hardware == nullptr || api.HardwareDevice_Type(hardware) != wanted_type) {
            continue;
        }
        const char* vendor = api.HardwareDevice_Vendor(hardware);
        std::optional<std::string_view> readable;
        // Vendor text that is null or not valid UTF-8 is treated as absent, so the name falls back
        // to type and id.
        if (vendor != nullptr && velmora::base::is_valid_utf8(vendor)) {
            readable = vendor;
        }
        return format_device_identifier(readable, type, api.HardwareDevice_DeviceId(hardware));
    }
    return std::nullopt;
}

}  // namespace quorvantel::onnx
