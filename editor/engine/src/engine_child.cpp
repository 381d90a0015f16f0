/*
 * Runs the engine as a child process, from launch to its end. A new object begins with ended
 * channels; assemble then hands the child's three pipes to a request writer, an event reader and a
 * log reader, each reader feeding its own channel. A restart goes through assemble too, so
 * whatever belongs to one process has to be replaced there. A set writer_ marks an engine that
 * must be stopped: shutdown asks it to leave, polls for its exit up to a deadline, then kills it.
 */
#include "velmora/engine/engine_child.hpp"

#include <fmt/format.h>

#include <chrono>
#include <thread>
#include <utility>

#include "request_pipe.hpp"
#include "velmora/base/try.hpp"
#include "velmora/engine/log_reader.hpp"
#include "velmora/engine/request_writer.hpp"
#include "velmora/studio/constants.hpp"

namespace velmora::engine {

namespace {

// A receiver whose channel has no sender: the place of a channel not made yet.
template <class T>
base::Receiver<T> ended_channel() {
    return std::move(base::unbounded_channel<T>().second);
}

}  // namespace

// Starts no process and leaves writer_ unset. Members are initialised in the order the class
// declares them, so runtime_library_ has to be declared ahead of environment_, which is built from
// it.
EngineChild::EngineChild(const EngineLaunch& launch, std::filesystem::path project_path,
                         std::optional<std::filesystem::path> runtime_library)
    : executable_(launch.executable()),
      project_path_(std::move(project_path)),
      runtime_library_(std::move(runtime_library)),
      environment_(launch.child_environment(runtime_library_)),
      timings_(launch.timings),
      events_(ended_channel<OutputMessage>()),
      logs_(ended_channel<diagnostics::ParsedLogLine>()) {}

// Moving empties the source's writer_, so the source's destructor returns early and does not stop
// the engine that the new object now holds.
EngineChild::EngineChild(EngineChild&& other) noexcept = default;

EngineChild::~EngineChild() {
    shutdown();
}

std::expected<EngineChild, EngineError> EngineChild::start(
    const EngineLaunch& launch, const std::filesystem::path& project_path,
    const std::optional<std::filesystem::path>& runtime_library) {
    EngineChild child(launch, project_path, runtime_library);
    VELMORA_TRY_VOID(child.spawn_and_assemble());
    return child;
}

std::expected<void, EngineError> EngineChild::spawn_and_assemble() {
    auto process = ChildProcess::spawn(executable_, engine_arguments(project_path_), environment_);
    if (!process) {
        return std::unexpected(EngineError::Io{process.error()});
    }
    return assemble(std::move(*process));
}

std::expected<void, EngineError> EngineChild::assemble(ChildProcess process) {
    if (process.input.get() < 0 || process.output.get() < 0 || process.errors.get() < 0) {
        return std::unexpected(EngineError::Exited{});
    }
    writer_ = std::make_unique<RequestPipe>(std::move(process.input));
    // On a restart this drops the old receiver, so late events of the previous process cannot mix
    // with the new one's, and its detached reader ends at its next failed send.
    events_ = read_stdout(std::move(process.output));
    LogChannel logs = drain_stderr(std::move(process.errors));
    log_sender_ = std::move(logs.sender);
    logs_ = std::move(logs.receiver);
    child_ = std::move(process);
    engine_version_.reset();
    capabilities_.clear();
    return {};
}

void EngineChild::shutdown() noexcept {
    if (writer_ == nullptr) {
        return;  // moved from
    }
    const std::string number = std::to_string(request_counter_);
    const studio::Request request{std::string(studio::protocol_tag), "request-" + number,
                                  "job-" + number, 0, studio::RequestKind::Shutdown{}};
    (void)write_request(writer_->writer, request);
    const auto deadline = std::chrono::steady_clock::now() + timings_.shutdown_wait;
    while (std::chrono::steady_clock::now() < deadline) {
        auto exited = child_.try_wait();
        // When the exit state cannot be read, the engine is treated as still running and is killed
        // below.
        if (!exited) {
            break;
        }
        if (*exited) {
            return;
        }
        std::this_thread::sleep_for(timings_.exit_poll);
    }
    child_.kill_and_wait();
}

std::optional<EngineInfo> EngineChild::info() const {
    if (!engine_version_.has_value()) {
        return std::nullopt;
    }
    EngineInfo out{*engine_version_, {}};
    for (const studio::CapabilityDescriptor& capability : capabilities_) {
        out.capabilities.push_back(capability.name);
    }
    return out;
}

// Takes what is queued without waiting. Lines already passed to a log sink during a request have
// left the queue and do not appear here.
std::vector<diagnostics::ParsedLogLine> EngineChild::take_diagnostics() {
    std::vector<diagnostics::ParsedLogLine> out;
    while (auto line = logs_.try_recv()) {
        out.push_back(std::move(*line));
    }
    return out;
}

void EngineChild::emit_diagnostic(const base::Sender<diagnostics::ParsedLogLine>& log_sender,
                                  base::LogLevel level, std::string message) {
    (void)log_sender.send(
        diagnostics::ParsedLogLine{std::move(message), std::string(kClientLogTarget), level});
}

void EngineChild::emit(base::LogLevel level, std::string message) const {
    emit_diagnostic(log_sender_, level, std::move(message));
}

}  // namespace velmora::engine
