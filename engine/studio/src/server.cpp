#include "quorvantel/studio/server.hpp"

#include <fmt/format.h>

#include <atomic>
#include <cstddef>
#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "quorvantel/studio/definitions.hpp"
#include "quorvantel/studio/engine.hpp"
#include "quorvantel/studio/job_table.hpp"
#include "quorvantel/studio/stdin_reader.hpp"
#include "velmora/base/channel.hpp"
#include "velmora/base/log.hpp"
#include "velmora/studio/debug_text.hpp"

namespace quorvantel::studio {

namespace vb = velmora::base;
namespace vs = velmora::studio;

namespace {

// How many decoded requests wait for the main loop at most.
constexpr std::size_t kQueuedRequests = 32;

// The answer to any other request before a handshake has succeeded.
constexpr std::string_view kHandshakeFirst =
    "no handshake has succeeded yet; only Handshake and Shutdown are served";

// The mark of a vanished editor in a write failure's text.
constexpr std::string_view kPeerClosed = "peer closed";

bool peer_closed(const EmitError& error) {
    return error.display().find(kPeerClosed) != std::string::npos;
}

vb::Failure failure_of(const velmora::store::StoreError& error) {
    return vb::Failure(StudioFailure::from_store(error).display());
}

// How the loop goes on after one of its own writes.
enum class Next { Serve, Exit };

// A write of the loop's own: the editor gone takes the exit path, any other
// failure ends studio mode.
std::expected<Next, vb::Failure> write_own(StdoutWriter& writer, const vs::Event& event) {
    auto written = emit_or_disconnect(writer, event);
    if (!written) {
        return std::unexpected(vb::to_failure(written.error()));
    }
    if (*written == EmitOutcome::PeerGone) {
        vb::log_event(vb::LogLevel::Debug, kStudioLogTarget,
                      "studio IPC peer closed; shutting down");
        return Next::Exit;
    }
    return Next::Serve;
}

// Answers a CancelJob: its job's token set when that job runs.
std::expected<Next, vb::Failure> answer_cancel(StdoutWriter& writer, const JobTable& jobs,
                                               const vs::Request& request,
                                               const vs::RequestKind::CancelJob& cancel) {
    if (std::optional<progress::CancellationToken> token = jobs.find(cancel.target_job_id)) {
        token->cancel();
        return write_own(writer, vs::Event::for_request(request, vs::EventKind::Completed{}));
    }
    return write_own(
        writer,
        vs::Event::for_request(
            request, vs::EventKind::Failed{
                         vs::FailureCode::Cancelled,
                         fmt::format("job `{}` is not active", cancel.target_job_id), false}));
}

// The engine's handling of one request, with anything it throws turned into
// the request's failure, so that no fault of one request ends studio mode.
std::expected<void, StudioFailure> handle_guarded(StudioEngine& engine, const vs::Request& request,
                                                  const progress::CancellationToken& token,
                                                  const EventSink& sink) {
    const auto failure = [](std::string message) {
        return std::unexpected(StudioFailure{vs::FailureCode::Engine, std::move(message), false});
    };
    try {
        return engine.handle(request, token, sink);
    } catch (const std::exception& thrown) {
        return failure(fmt::format("unexpected failure: {}", thrown.what()));
    } catch (...) {
        return failure("unexpected failure");
    }
}

// Hands one request to the engine under the token its job got when it was
// read, and answers a failure; `completed` tells whether the handler
// succeeded.
std::expected<Next, vb::Failure> serve(StudioEngine& engine, StdoutWriter& writer, JobTable& jobs,
                                       const vs::Request& request,
                                       const progress::CancellationToken& token, bool& completed) {
    jobs.insert(request.job_id, token);
    bool disconnected = false;
    const EventSink sink = [&](const vs::Event& event) -> std::expected<void, SinkError> {
        auto written = emit_locked(writer, event);
        if (!written) {
            if (peer_closed(written.error())) {
                disconnected = true;
            }
            return std::unexpected(SinkError{written.error().display()});
        }
        return {};
    };
    auto handled = handle_guarded(engine, request, token, sink);
    jobs.remove(request.job_id);
    completed = handled.has_value();

    if (disconnected) {
        vb::log_event(vb::LogLevel::Debug, kStudioLogTarget,
                      "studio IPC peer closed; shutting down");
        return Next::Exit;
    }
    if (handled) {
        vb::log_event(vb::LogLevel::Info, kStudioLogTarget, "studio request handled",
                      {{"request_id", request.request_id},
                       {"job_id", request.job_id},
                       {"outcome", debug_text(StudioRequestOutcome::Completed)}});
        return Next::Serve;
    }
    const StudioFailure& failure = handled.error();
    vb::log_event(vb::LogLevel::Info, kStudioLogTarget, "studio request handled",
                  {{"request_id", request.request_id},
                   {"job_id", request.job_id},
                   {"outcome", debug_text(StudioRequestOutcome::Failed)},
                   {"code", vs::debug_text(failure.code)},
                   {"retryable", failure.retryable},
                   {"message", failure.message}});
    return write_own(
        writer, vs::Event::for_request(request, vs::EventKind::Failed{failure.code, failure.message,
                                                                      failure.retryable}));
}

// The loop over the channel until it closes, the editor goes or asks to
// stop; a failure that ends studio mode without the exit path is returned.
vb::Result<void> serve_requests(StudioEngine& engine, StdoutWriter& writer, JobTable& jobs,
                                vb::Receiver<vs::Request>& requests) {
    // Until a handshake succeeds, nothing but a handshake or a shutdown is
    // served: no request may read or write the project unchecked.
    bool handshaken = false;
    for (;;) {
        auto received = requests.recv();
        if (!received) {
            return {};
        }
        const vs::Request& request = *received;
        // The token the reader noted for it: set already when a CancelJob
        // came while the request waited.
        const bool cancel_request = request.kind.holds<vs::RequestKind::CancelJob>();
        const progress::CancellationToken token =
            cancel_request ? progress::CancellationToken() : jobs.take_read(request.job_id);
        vb::log_event(vb::LogLevel::Debug, kStudioLogTarget, "studio request received",
                      {{"request_id", request.request_id},
                       {"job_id", request.job_id},
                       {"revision", request.revision},
                       {"kind", vs::debug_text(request.kind)}});
        auto accepted =
            write_own(writer, vs::Event::for_request(request, vs::EventKind::Accepted{}));
        if (!accepted || *accepted == Next::Exit) {
            return accepted ? vb::Result<void>{} : std::unexpected(std::move(accepted.error()));
        }

        std::expected<Next, vb::Failure> next = Next::Serve;
        const bool handshake = request.kind.holds<vs::RequestKind::Handshake>();
        if (!handshaken && !handshake && !request.kind.holds<vs::RequestKind::Shutdown>()) {
            next = write_own(
                writer, vs::Event::for_request(
                            request, vs::EventKind::Failed{vs::FailureCode::ProtocolMismatch,
                                                           std::string(kHandshakeFirst), false}));
        } else if (const auto* cancel = request.kind.get_if<vs::RequestKind::CancelJob>()) {
            next = answer_cancel(writer, jobs, request, *cancel);
        } else if (request.kind.holds<vs::RequestKind::Shutdown>()) {
            auto ignored =
                emit_locked(writer, vs::Event::for_request(request, vs::EventKind::Completed{}));
            static_cast<void>(ignored);
            if (auto checkpointed = engine.store().checkpoint(); !checkpointed) {
                return std::unexpected(failure_of(checkpointed.error()));
            }
            return {};
        } else {
            bool completed = false;
            next = serve(engine, writer, jobs, request, token, completed);
            handshaken = handshaken || (handshake && completed);
        }
        if (!next) {
            return std::unexpected(std::move(next.error()));
        }
        if (*next == Next::Exit) {
            return {};
        }
    }
}

}  // namespace

std::string_view debug_text(StudioRequestOutcome outcome) {
    return outcome == StudioRequestOutcome::Completed ? "Completed" : "Failed";
}

std::expected<EmitOutcome, EmitError> emit_or_disconnect(StdoutWriter& writer,
                                                         const vs::Event& event) {
    auto written = emit_locked(writer, event);
    if (written) {
        return EmitOutcome::Written;
    }
    if (peer_closed(written.error())) {
        return EmitOutcome::PeerGone;
    }
    return std::unexpected(std::move(written.error()));
}

vb::Result<void> run_stdio(const std::filesystem::path& project, int in_fd, int out_fd) {
    auto writer = std::make_shared<StdoutWriter>(out_fd);
    auto jobs = std::make_shared<JobTable>();
    auto broken = std::make_shared<std::atomic<bool>>(false);
    // Bounded: a client that writes faster than requests are served makes
    // the reader wait instead of filling memory.
    auto [sender, receiver] = vb::bounded_channel<vs::Request>(kQueuedRequests);
    if (auto started = start_stdin_reader(StdinReaderLinks{writer, jobs, std::move(sender), broken},
                                          fd_byte_source(in_fd));
        !started) {
        return std::unexpected(vb::Failure(started.error().message()));
    }
    auto opened = velmora::store::ProjectStore::open(project);
    if (!opened) {
        return std::unexpected(failure_of(opened.error()));
    }
    StudioEngine engine(std::move(*opened));

    if (auto served = serve_requests(engine, *writer, *jobs, receiver); !served) {
        return served;
    }
    // The exit path. The engine, and with it the project connection, goes
    // first as the function returns; the reader thread is left to end on
    // its own.
    if (auto checkpointed = engine.store().checkpoint(); !checkpointed) {
        return std::unexpected(failure_of(checkpointed.error()));
    }
    if (broken->load()) {
        return std::unexpected(vb::Failure("the studio request stream broke off"));
    }
    return {};
}

}  // namespace quorvantel::studio
