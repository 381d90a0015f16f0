#pragma once

// Inference sessions: one per model file, created with the engine's fixed
// session settings and one execution provider.

#include <onnxruntime_c_api.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "quorvantel/error/error.hpp"
#include "quorvantel/onnx/provider.hpp"

namespace quorvantel::onnx {

class RunMemo;

// An owned runtime session, released when dropped.
class Session {
  public:
    Session() = default;
    explicit Session(OrtSession* session) : session_(session) {}
    Session(Session&& other) noexcept
        : session_(std::exchange(other.session_, nullptr)),
          model_identity_(std::move(other.model_identity_)),
          memo_(std::move(other.memo_)) {}
    Session& operator=(Session&& other) noexcept;
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;
    ~Session();

    OrtSession* get() const { return session_; }
    explicit operator bool() const { return session_ != nullptr; }

    // Lets run_session answer this session's runs from `memo` (run_memo.hpp)
    // under `model_identity`, a text that must change with anything that
    // changes the model's outputs for the same inputs: the model's bytes
    // (seed included), the thread count, the runtime and the provider. An
    // empty identity or a null memo turns the memo off again.
    void use_run_memo(std::string model_identity, std::shared_ptr<RunMemo> memo);

    const std::string& model_identity() const { return model_identity_; }
    // The memo the session's runs consult; null when it has none.
    RunMemo* run_memo() const { return model_identity_.empty() ? nullptr : memo_.get(); }

  private:
    OrtSession* session_ = nullptr;
    std::string model_identity_;
    std::shared_ptr<RunMemo> memo_;
};

// Owned session options with the execution providers registered, released
// when dropped.
class SessionBuilder {
  public:
    SessionBuilder() = default;
    explicit SessionBuilder(OrtSessionOptions* options) : options_(options) {}
    SessionBuilder(SessionBuilder&& other) noexcept
        : options_(std::exchange(other.options_, nullptr)) {}
    SessionBuilder& operator=(SessionBuilder&& other) noexcept;
    SessionBuilder(const SessionBuilder&) = delete;
    SessionBuilder& operator=(const SessionBuilder&) = delete;
    ~SessionBuilder();

    OrtSessionOptions* get() const { return options_; }

  private:
    OrtSessionOptions* options_ = nullptr;
};

// --- provider plan ---------------------------------------------------------

enum class ExecutionProviderKind : std::uint8_t { Cpu, Cuda, OpenVino };

// One execution-provider registration: its options in order, and whether a
// failure to register it fails the session (otherwise it is ignored).
struct ProviderRegistration {
    ExecutionProviderKind kind = ExecutionProviderKind::Cpu;
    std::vector<std::pair<std::string, std::string>> options;
    bool fatal = true;

    bool operator==(const ProviderRegistration&) const = default;
};

// The registrations of a provider, in priority order. Pure: no runtime needed.
std::vector<ProviderRegistration> provider_plan(
    ComputeProvider provider, std::uint64_t threads,
    const std::optional<std::filesystem::path>& openvino_cache_dir);

// --- sessions --------------------------------------------------------------

// Session options with the provider's execution providers registered.
std::expected<SessionBuilder, error::Error> session_builder(
    std::string_view stage, const std::filesystem::path& model_path, std::uint64_t threads,
    ComputeProvider provider, const std::optional<std::filesystem::path>& openvino_cache_dir);

// The fixed settings every session runs with: optimisation level 3, `threads`
// intra-op threads that sleep rather than spin when out of work, sequential
// execution, memory pattern off.
//
// With `on_caller`, every step runs on the calling thread alone, though the
// session still divides it as `threads` threads do: the runtime's results
// follow how it divides a step (they differ between thread counts), so the
// outputs are those of `threads` threads bit for bit, while none of the
// session's workers is ever started. A part of a step meant for a worker
// stays queued until the caller, done with its own, takes it back and runs
// it. The runtime keeps what it made for each such worker (some hundred
// bytes) until the process ends.
std::expected<void, error::Error> apply_session_settings(SessionBuilder& builder,
                                                         std::string_view stage,
                                                         const std::filesystem::path& model_path,
                                                         std::uint64_t threads,
                                                         bool on_caller = false);

// A session of the model file, inside the span "onnx.session_load".
std::expected<Session, error::Error> load_session_with_options(
    std::string_view stage, const std::filesystem::path& model_path, std::uint64_t threads,
    ComputeProvider provider, const std::optional<std::filesystem::path>& openvino_cache_dir,
    bool on_caller = false);

// --- devices -----------------------------------------------------------------

enum class DeviceType : std::uint8_t { Cpu, Gpu, Npu };

// "{vendor} {TYPE} device-{id}", or "{TYPE} device-{id}" when the vendor is
// unreadable (nullopt) or blank. The vendor is not trimmed.
std::string format_device_identifier(std::optional<std::string_view> vendor, DeviceType type,
                                     std::uint32_t device_id);

// The device the provider runs on, from the runtime's execution-provider
// devices; nullopt for OpenVinoAuto, without a runtime, or without a match.
std::optional<std::string> ort_device_identifier(ComputeProvider provider);

}  // namespace quorvantel::onnx
