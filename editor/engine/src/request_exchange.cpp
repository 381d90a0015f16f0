// The request exchange of EngineChild: numbering, waiting, cancellation,
// the handshake and restarts.

#include <fmt/format.h>

#include <chrono>
#include <limits>
#include <type_traits>
#include <utility>
#include <variant>

#include "request_pipe.hpp"
#include "velmora/base/try.hpp"
#include "velmora/base/version.hpp"
#include "velmora/engine/engine_child.hpp"
#include "velmora/engine/request_writer.hpp"
#include "velmora/studio/constants.hpp"
#include "velmora/studio/debug_text.hpp"

namespace velmora::engine {

namespace {

using base::LogLevel;
using Clock = std::chrono::steady_clock;

// Both ids must match. If job-7 is being cancelled by request-8, that cancel request has job-8 as
// its own id, so an event that carries the cancel's ids does not settle the wait for request-7.
bool belongs_to(const studio::Event& event, const studio::Request& request) {
    return event.request_id == request.request_id && event.job_id == request.job_id;
}

// The reader stopped: an engine that went away mid-frame or broke the pipe
// has exited; anything else is a protocol failure.
EngineError fatal_error(studio::ProtocolError error) {
    if (error.is<studio::ProtocolError::TruncatedFrame>()) {
        return EngineError::Exited{};
    }
    if (const auto* io = error.get_if<studio::ProtocolError::Io>();
        io != nullptr && studio::is_peer_gone(io->error)) {
        return EngineError::Exited{};
    }
    return EngineError::Protocol{std::move(error)};
}

// The two failures after which request_streaming_inner sends the request again on a new engine.
// Other failures go back to the caller without a second try.
bool engine_gone(const EngineError& error) {
    return error.is<EngineError::Io>() || error.is<EngineError::Exited>();
}

}  // namespace

studio::Request EngineChild::next_request(std::uint64_t revision, studio::RequestKind kind) {
    // Read once, so that both ids carry the same number. A restart does not reset the counter, so
    // ids keep rising and an answer to an older request cannot match a newer one.
    const std::uint64_t number = request_counter_++;
    studio::Request request{std::string(studio::protocol_tag), fmt::format("request-{}", number),
                            fmt::format("job-{}", number), revision, std::move(kind)};
    emit(LogLevel::Debug, fmt::format("send {} rev={} {}", request.request_id, revision,
                                      studio::debug_text(request.kind)));
    return request;
}

// Writes the request, then loops over cancellation, deadline and incoming messages until an event
// with its ids is Completed or Failed. On success the list holds the matching events in order of
// arrival, Completed last. It needs an assembled child, since writer_ is used unchecked, and a
// callable cancel; on_event and log_sink may be empty.
std::expected<EventList, EngineError> EngineChild::request_once(const studio::Request& request,
                                                                std::uint64_t revision,
                                                                const CancelProbe& cancel,
                                                                const EventCallback& on_event,
                                                                const LogSink& log_sink) {
    VELMORA_TRY_VOID(write_request(writer_->writer, request));
    const ExchangeTimings::Duration silence = timings_.deadline(request.kind);
    auto deadline = Clock::now() + silence;
    EventList events;
    std::uint64_t ignored = 0;
    bool cancel_sent = false;

    auto forward_logs = [&] {
        // Without a sink the lines stay queued, for take_diagnostics to collect later.
        if (!log_sink) {
            return;
        }
        while (auto line = logs_.try_recv()) {
            log_sink(std::move(*line));
        }
    };
    // Written when the request settles or times out.
    auto settle = [&] {
        if (ignored > 0) {
            emit(LogLevel::Warn,
                 fmt::format("ignored {} event(s) belonging to an earlier request", ignored));
        }
        // After the warning, so that the sink receives it within this request.
        forward_logs();
    };

    for (;;) {
        forward_logs();
        switch (cancel()) {
            // The restart comes first, so a caller that receives Cancelled has a fresh engine that
            // passed the handshake. If the restart fails, its error is returned instead.
            case CancelLevel::Hard: {
                VELMORA_TRY_VOID(hard_cancel_and_restart(revision));
                return std::unexpected(EngineError::Cancelled{});
            }
            case CancelLevel::Soft:
                // Sent once, however often the probe answers Soft. The wait then goes on under the
                // same deadline: a job that completes anyway still returns its events, and one
                // that fails as cancelled returns Cancelled.
                if (!cancel_sent) {
                    const studio::Request cancel_request =
                        next_request(revision, studio::RequestKind::CancelJob{request.job_id});
                    VELMORA_TRY_VOID(write_request(writer_->writer, cancel_request));
                    cancel_sent = true;
                }
                break;
            case CancelLevel::None:
                break;
        }

        const auto now = Clock::now();
        if (now >= deadline) {
            settle();
            return std::unexpected(EngineError::TimedOut{silence});
        }
        // Waits one slice at most, so that the cancel probe is asked again even when the engine is
        // silent. With a slice of 50 ms and 20 ms left to the deadline, it waits 20 ms.
        auto message = events_.recv_until(std::min(now + timings_.slice, deadline));
        forward_logs();
        if (!message) {
            if (message.error() == base::RecvError::Disconnected) {
                return std::unexpected(EngineError::Exited{});
            }
            continue;
        }

        if (auto* decoded = std::get_if<output_message::Event>(&*message)) {
            studio::Event& event = decoded->event;
            if (!belongs_to(event, request)) {
                if (ignored < std::numeric_limits<std::uint64_t>::max()) {
                    ++ignored;
                }
                continue;
            }
            // The deadline limits silence, not total time: with 30 s allowed, events at 20 s and
            // 45 s move it to 50 s and then 75 s. Ignored events and malformed frames do not move
            // it.
            deadline = Clock::now() + silence;
            emit(LogLevel::Debug,
                 fmt::format("recv {} {}", request.request_id, studio::debug_text(event.kind)));
            // Called before the event is moved into the list; after that only events.back() may be
            // read.
            if (on_event) {
                on_event(event);
            }
            events.push_back(std::move(event));
            const studio::EventKind& kind = events.back().kind;
            if (kind.holds<studio::EventKind::Completed>()) {
                settle();
                return events;
            }
            if (const auto* failed = kind.get_if<studio::EventKind::Failed>()) {
                settle();
                if (failed->code == studio::FailureCode::Cancelled) {
                    return std::unexpected(EngineError::Cancelled{});
                }
                return std::unexpected(EngineError::Failed{failed->code, failed->message});
            }
        } else if (auto* malformed = std::get_if<output_message::Malformed>(&*message)) {
            emit(LogLevel::Warn,
                 fmt::format("ignored malformed child stdout line: {}", malformed->text));
        } else if (auto* fatal = std::get_if<output_message::Fatal>(&*message)) {
            return std::unexpected(fatal_error(std::move(fatal->error)));
        } else {
            // The output ended cleanly between two frames, but before this request was settled.
            return std::unexpected(EngineError::Exited{});
        }
    }
}

// Makes at most two attempts. The second has a new number and a new event list, but on_event may
// already have seen events of the first, so a caller that gathers them there must expect a fresh
// start.
std::expected<EventList, EngineError> EngineChild::request_streaming_inner(
    std::uint64_t revision, const studio::RequestKind& kind, const CancelProbe& cancel,
    const EventCallback& on_event, const LogSink& log_sink) {
    auto first = request_once(next_request(revision, kind), revision, cancel, on_event, log_sink);
    if (first) {
        return first;
    }
    if (engine_gone(first.error())) {
        // The probe is asked again because an engine lost during a cancellation needs neither a
        // restart nor a second attempt.
        if (cancel() != CancelLevel::None) {
            return std::unexpected(EngineError::Cancelled{});
        }
        VELMORA_TRY_VOID(hard_cancel_and_restart(revision));
        return request_once(next_request(revision, kind), revision, cancel, on_event, log_sink);
    }
    // The silent engine may still be busy with the job, so it is replaced before the next request.
    // The timeout is still reported and the request is not sent again; a failed restart is
    // reported in its place.
    if (first.error().is<EngineError::TimedOut>()) {
        VELMORA_TRY_VOID(hard_cancel_and_restart(revision));
    }
    return first;
}

std::expected<EventList, EngineError> EngineChild::request_streaming(
    std::uint64_t revision, const studio::RequestKind& kind, const CancelProbe& cancel,
    const EventCallback& on_event, const LogSink& log_sink) {
    return request_streaming_inner(revision, kind, cancel, on_event, log_sink);
}

// Fills the version and capabilities that info() reports, and only when the engine's version
// string equals ours exactly. It calls request_once directly, so a failure here cannot set off
// another restart. Its probe always answers None: the handshake ends by an answer, a timeout or
// the loss of the engine.
std::expected<void, EngineError> EngineChild::handshake(std::uint64_t revision) {
    const std::string_view ours = base::product_version();
    const studio::Request request =
        next_request(revision, studio::RequestKind::Handshake{"velmora", std::string(ours)});
    VELMORA_TRY(EventList events, request_once(
                                      request, revision, [] { return CancelLevel::None; },
                                      [](const studio::Event&) {}, LogSink{}));
    const studio::EventKind::HandshakeReady* ready = nullptr;
    // By reference, because ready points into events and is read after the loop.
    for (const studio::Event& event : events) {
        ready = event.kind.get_if<studio::EventKind::HandshakeReady>();
        if (ready != nullptr) {
            break;
        }
    }
    if (ready == nullptr) {
        return std::unexpected(
            EngineError::Failed{studio::FailureCode::ProtocolMismatch,
                                "engine did not acknowledge the studio handshake"});
    }
    if (ready->engine_version != ours) {
        return std::unexpected(EngineError::Failed{
            studio::FailureCode::ProtocolMismatch,
            fmt::format(
                "incompatible Quorvantel engine {}; Velmora {} requires the matching engine "
                "binary",
                ready->engine_version, ours)});
    }
    engine_version_ = ready->engine_version;
    capabilities_ = ready->capabilities;
    std::string names;
    for (const studio::CapabilityDescriptor& capability : capabilities_) {
        if (!names.empty()) {
            names += ", ";
        }
        names += capability.name;
    }
    emit(LogLevel::Info, fmt::format("engine {}; capabilities: {}", *engine_version_, names));
    return {};
}

// Kills the old process before starting its successor, and counts as done only after the
// handshake. If the spawn fails, that error is returned as it is; if the handshake fails, the new
// process is stopped and its log lines go into the error.
std::expected<void, EngineError> EngineChild::hard_cancel_and_restart(std::uint64_t revision) {
    child_.kill_and_wait();
    VELMORA_TRY_VOID(spawn_and_assemble());
    if (auto shaken = handshake(revision); !shaken) {
        return std::unexpected(stop_and_report(shaken.error()));
    }
    return {};
}

EngineError EngineChild::stop_and_report(const EngineError& error) {
    child_.kill_and_wait();
    // The process has ended, so its standard error is closed: let the reader
    // deliver what it still holds (up to the shutdown wait), not only what
    // it happened to have sent already.
    log_sender_.reset();
    // One deadline for all lines together, so a steady flow of them cannot prolong the wait. The
    // loop ends sooner once the reader has dropped the last sender.
    const auto deadline = Clock::now() + timings_.shutdown_wait;
    std::string lines;
    for (;;) {
        auto line = logs_.recv_until(deadline);
        if (!line) {
            break;
        }
        if (!lines.empty()) {
            lines.push_back('\n');
        }
        lines += line->message;
    }
    if (lines.empty()) {
        return EngineError::Startup{error.display()};
    }
    return EngineError::Startup{fmt::format("{}; child stderr: {}", error.display(), lines)};
}

}  // namespace velmora::engine
