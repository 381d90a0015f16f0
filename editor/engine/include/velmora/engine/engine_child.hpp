#pragma once

// The engine client: the child process layer (child_process.hpp, Linux), `EngineLaunch`
// (engine_launch.hpp), the stdout and stderr reader threads (output_reader.hpp, log_reader.hpp)
// and `EngineChild` here with the request exchange (deadlines, cancellation, handshake, restarts).
// The unit's `fake_engine/` is the scripted `fake_quorvantel` of its tests and the jobs' tests
// (its bake script writes its answers into the project file with the store library).
//
// One running engine child in studio mode, and how the editor asks it
// something: request numbering, reply deadlines that start again with every
// answer, cancellation, the version handshake and restarts.
//
// Everything here runs on the one thread that holds the record; the two
// reader threads of the child reach it only through the two channels.

#include <sys/types.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velmora/base/channel.hpp"
#include "velmora/diagnostics/parsed_log_line.hpp"
#include "velmora/engine/child_process.hpp"
#include "velmora/engine/engine_error.hpp"
#include "velmora/engine/engine_launch.hpp"
#include "velmora/engine/exchange_timings.hpp"
#include "velmora/engine/output_reader.hpp"
#include "velmora/studio/records.hpp"

namespace velmora::engine {

// The target of the client's own log lines.
inline constexpr std::string_view kClientLogTarget = "quorvantel::studio::ipc";

// The caller's answer, polled while a request waits: go on, ask the engine
// to cancel the job (CancelJob), or kill and restart the engine.
enum class CancelLevel { None, Soft, Hard };

// What a handshaken engine reported.
struct EngineInfo {
    std::string engine_version;
    std::vector<std::string> capabilities;  // names, in the engine's order

    bool operator==(const EngineInfo&) const = default;
};

using CancelProbe = std::function<CancelLevel()>;
// Called with every event belonging to the request, in order of arrival.
using EventCallback = std::function<void(const studio::Event&)>;
// Called with every log line taken from the log channel; an empty sink
// leaves the lines in the channel.
using LogSink = std::function<void(diagnostics::ParsedLogLine)>;

using EventList = std::vector<studio::Event>;

class EngineChild {
  public:
    // Starts the engine executable of `launch` for the project and assembles
    // the record: the request writer, both reader threads, counter 1, not
    // handshaken. A start failure is Io.
    [[nodiscard]] static std::expected<EngineChild, EngineError> start(
        const EngineLaunch& launch, const std::filesystem::path& project_path,
        const std::optional<std::filesystem::path>& runtime_library);

    EngineChild(EngineChild&& other) noexcept;
    EngineChild& operator=(EngineChild&&) = delete;
    EngineChild(const EngineChild&) = delete;
    EngineChild& operator=(const EngineChild&) = delete;
    // Shutdown: a Shutdown request (the current number, not advanced;
    // revision 0; no log line), then the exit is polled for the shutdown wait
    // and the child killed when it has not ended. Never fails.
    ~EngineChild();

    [[nodiscard]] const std::filesystem::path& executable() const { return executable_; }
    [[nodiscard]] const std::filesystem::path& project_path() const { return project_path_; }
    [[nodiscard]] const std::optional<std::filesystem::path>& runtime_library() const {
        return runtime_library_;
    }
    [[nodiscard]] pid_t pid() const { return child_.pid(); }
    [[nodiscard]] std::uint64_t request_counter() const { return request_counter_; }
    [[nodiscard]] const std::vector<studio::CapabilityDescriptor>& capabilities() const {
        return capabilities_;
    }
    // Absent before a successful handshake.
    [[nodiscard]] std::optional<EngineInfo> info() const;

    // The next request: "request-<n>" and "job-<n>" from the counter, which
    // then goes up; written to the log as "send request-<n> rev=<r> <kind>".
    [[nodiscard]] studio::Request next_request(std::uint64_t revision, studio::RequestKind kind);

    // Writes the request and waits for its outcome in slices: the events
    // belonging to it up to its Completed, or the failure. Failed with code
    // Cancelled is Cancelled; Soft sends one CancelJob for the request's job;
    // Hard restarts the engine and gives Cancelled. Events of earlier
    // requests are counted and dropped, and reported in one warning.
    [[nodiscard]] std::expected<EventList, EngineError> request_once(const studio::Request& request,
                                                                     std::uint64_t revision,
                                                                     const CancelProbe& cancel,
                                                                     const EventCallback& on_event,
                                                                     const LogSink& log_sink);

    // request_once on a new request of `kind`, with the restart rules: an
    // engine that died or a broken pipe (Exited, Io) is restarted and the
    // request repeated once under a new number, unless the caller is
    // cancelling (then Cancelled); a time-out restarts the engine and stays
    // the result.
    [[nodiscard]] std::expected<EventList, EngineError> request_streaming_inner(
        std::uint64_t revision, const studio::RequestKind& kind, const CancelProbe& cancel,
        const EventCallback& on_event, const LogSink& log_sink);
    // The same, always with a log sink.
    [[nodiscard]] std::expected<EventList, EngineError> request_streaming(
        std::uint64_t revision, const studio::RequestKind& kind, const CancelProbe& cancel,
        const EventCallback& on_event, const LogSink& log_sink);

    // The version handshake ("velmora" and the product version). The
    // engine's version must equal ours byte for byte; its lines stay in the
    // log channel.
    [[nodiscard]] std::expected<void, EngineError> handshake(std::uint64_t revision);

    // Kills the process (no Shutdown) and replaces it by a new, handshaken
    // one; the counter goes on. A failed handshake is stop_and_report's.
    [[nodiscard]] std::expected<void, EngineError> hard_cancel_and_restart(std::uint64_t revision);

    // Kills the process and gives Startup with the error's text and the log
    // lines still to be read ("{}; child stderr: {}").
    [[nodiscard]] EngineError stop_and_report(const EngineError& error);

    // Every log line waiting, in order, without waiting.
    [[nodiscard]] std::vector<diagnostics::ParsedLogLine> take_diagnostics();

    // Puts one client line (target "quorvantel::studio::ipc") into the log
    // channel; a failed send is ignored.
    static void emit_diagnostic(const base::Sender<diagnostics::ParsedLogLine>& log_sender,
                                base::LogLevel level, std::string message);

  private:
    struct RequestPipe;

    EngineChild(const EngineLaunch& launch, std::filesystem::path project_path,
                std::optional<std::filesystem::path> runtime_library);

    // Takes the process and its pipe ends into the record; Exited when one
    // is missing.
    [[nodiscard]] std::expected<void, EngineError> assemble(ChildProcess process);
    [[nodiscard]] std::expected<void, EngineError> spawn_and_assemble();
    void emit(base::LogLevel level, std::string message) const;
    void shutdown() noexcept;

    std::filesystem::path executable_;
    std::filesystem::path project_path_;
    std::optional<std::filesystem::path> runtime_library_;
    // The child's environment and the timings, kept for restarts.
    std::vector<std::string> environment_;
    ExchangeTimings timings_;
    ChildProcess child_;
    std::unique_ptr<RequestPipe> writer_;
    base::Receiver<OutputMessage> events_;
    base::Sender<diagnostics::ParsedLogLine> log_sender_;
    base::Receiver<diagnostics::ParsedLogLine> logs_;
    std::optional<std::string> engine_version_;
    std::vector<studio::CapabilityDescriptor> capabilities_;
    std::uint64_t request_counter_ = 1;
};

}  // namespace velmora::engine
