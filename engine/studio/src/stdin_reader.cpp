/*
 * Turns a byte stream into decoded requests on a thread of its own and queues them for the main
 * loop. The thread reads frame by frame until the input ends, the stream breaks or the queue's
 * receiver is gone. A decoded request passes the length check, then reaches the job registry, then
 * the queue; a frame that fails before that is answered directly through the writer and reading
 * goes on. When reading stops, for whatever reason, all jobs are cancelled.
 */
#include "quorvantel/studio/stdin_reader.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <type_traits>
#include <utility>
#include <variant>

#include "velmora/base/thread.hpp"
#include "velmora/studio/codec.hpp"
#include "velmora/studio/fd_io.hpp"
#include "velmora/studio/frame.hpp"

namespace quorvantel::studio {

namespace vs = velmora::studio;

namespace {

// Answers a frame that yielded no usable request. A failure to write the
// answer changes nothing for the reader.
void answer_malformed(StdoutWriter& writer, std::string message) {
    // The frame gave no ids to echo, so the answer carries fixed ones. The request exists only to
    // be passed to `for_request`; its Shutdown kind fills the field and is not acted on.
    const vs::Request header{.protocol = std::string(vs::protocol_tag),
                             .request_id = "malformed",
                             .job_id = "malformed",
                             .revision = 0,
                             .kind = vs::RequestKind::Shutdown{}};
    auto ignored = emit_locked(
        writer, vs::Event::for_request(
                    header, vs::EventKind::Failed{.code = vs::FailureCode::MalformedRequest,
                                                  .message = std::move(message),
                                                  .retryable = false}));
    static_cast<void>(ignored);
}

// The name of the first id or name longer than an answer may echo, if any.
std::optional<std::string_view> oversized_text(const vs::Request& request) {
    // Counts bytes, not characters, and a text of exactly `max_request_id_bytes` still passes.
    const auto too_long = [](std::string_view text) { return text.size() > max_request_id_bytes; };
    const auto optional_too_long = [&](const std::optional<std::string>& text) {
        return text.has_value() && too_long(*text);
    };
    if (too_long(request.request_id)) {
        return "request id";
    }
    if (too_long(request.job_id)) {
        return "job id";
    }
    return std::visit(
        [&](const auto& kind) -> std::optional<std::string_view> {
            using K = std::decay_t<decltype(kind)>;
            namespace rk = vs::request_kind;
            if constexpr (std::is_same_v<K, rk::Handshake>) {
                if (too_long(kind.client_name) || too_long(kind.client_version)) {
                    return "client name or version";
                }
            } else if constexpr (std::is_same_v<K, rk::EnsureStage> ||
                                 std::is_same_v<K, rk::RegenerateF0>) {
                if (too_long(kind.track_id)) {
                    return "track id";
                }
            } else if constexpr (std::is_same_v<K, rk::PreviewTimingPitch>) {
                if (too_long(kind.track_id) || too_long(kind.definition_artifact_id)) {
                    return "track or artifact id";
                }
            } else if constexpr (std::is_same_v<K, rk::DescribeArtifact>) {
                if (too_long(kind.artifact_id)) {
                    return "artifact id";
                }
            } else if constexpr (std::is_same_v<K, rk::CancelJob>) {
                if (too_long(kind.target_job_id)) {
                    return "target job id";
                }
            } else if constexpr (std::is_same_v<K, rk::EnsureStems>) {
                if (std::ranges::any_of(kind.track_ids, too_long)) {
                    return "track id";
                }
            } else if constexpr (std::is_same_v<K, rk::ExportMix> ||
                                 std::is_same_v<K, rk::Shutdown>) {
                // Nothing of these is echoed but the ids above, and a path
                // has the system's own limit.
            } else {
                // A kind not named above lands here and must have `models` whose elements carry a
                // `track_id`. A new kind of another shape fails to compile until it gets its own
                // branch.
                for (const auto& model : kind.models) {
                    if (too_long(model.track_id)) {
                        return "track id";
                    }
                    // Decided at compile time for each model type, so one branch serves models
                    // with and without this field.
                    if constexpr (requires { model.definition_artifact_id; }) {
                        if (optional_too_long(model.definition_artifact_id)) {
                            return "artifact id";
                        }
                    }
                }
            }
            return std::nullopt;
        },
        request.kind.value);
}

}  // namespace

ByteSource fd_byte_source(int fd) {
    return vs::FdSource(fd);
}

namespace {

// `read_frame` has three outcomes: an error, an empty optional at the end of the input, or a whole
// frame. Only errors count towards `boundary_failures`.
ReaderStop read_requests(ByteSource& source, StdinReaderLinks& links) {
    int boundary_failures = 0;
    for (;;) {
        auto frame = vs::read_frame(source);
        if (!frame) {
            // Answered before the decision to stop, so the failure that ends the reader is
            // reported too.
            answer_malformed(*links.writer, frame.error().error.display());
            // Once any byte of a frame has been consumed the stream position
            // is lost: reading on would take the rest of the broken frame for
            // a new length prefix.
            if (!frame.error().at_boundary) {
                return ReaderStop::BrokenFrame;
            }
            // Incremented before the comparison: with a limit of 3, two failures in a row are
            // retried and the third stops the reader.
            if (++boundary_failures >= max_boundary_read_failures) {
                return ReaderStop::RepeatedReadErrors;
            }
            continue;
        }
        if (!frame->has_value()) {
            return ReaderStop::EndOfInput;
        }
        // A whole frame resets the count even if it fails to decode below, so the limit applies to
        // read failures in a row.
        boundary_failures = 0;

        // The frame has been read in full by now, so bad content costs this frame alone and the
        // next read starts at a length prefix.
        auto request = vs::decode_request(**frame);
        if (!request) {
            answer_malformed(
                *links.writer,
                vs::ProtocolError(vs::ProtocolError::Encoding{request.error()}).display());
            continue;
        }
        // Checked before the registry and the queue see the request. The answer names the field
        // and leaves out the overlong text itself.
        if (const auto oversized = oversized_text(*request)) {
            answer_malformed(*links.writer, fmt::format("{} is longer than {} bytes", *oversized,
                                                        max_request_id_bytes));
            continue;
        }
        // A request is noted before it waits in the queue, so that a cancel
        // read behind it reaches it before the main loop gets to it.
        if (const auto* cancel = request->kind.get_if<vs::RequestKind::CancelJob>()) {
            // Takes effect here, on the reader thread, and on the target's id, not the cancel's
            // own. The cancel is still queued below like other requests.
            links.jobs->cancel(cancel->target_job_id);
        } else {
            links.jobs->note_read(request->job_id);
        }
        // Moves the request away, so the registry calls that read its ids have to come first.
        if (!links.requests.send(std::move(*request))) {
            return ReaderStop::ReceiverGone;
        }
    }
}

}  // namespace

// `broken` is optional and is set only for the two stream failures, not for a normal end of input
// or a lost receiver. It is set before the jobs are cancelled, so code that reacts to a cancel can
// already see it.
ReaderStop run_stdin_reader(ByteSource source, StdinReaderLinks links) {
    const ReaderStop stop = read_requests(source, links);
    if (links.broken != nullptr &&
        (stop == ReaderStop::BrokenFrame || stop == ReaderStop::RepeatedReadErrors)) {
        links.broken->store(true);
    }
    links.jobs->cancel_all();
    return stop;
}

// The thread is detached and its `ReaderStop` is dropped, so whatever `links` refers to must stay
// valid until the reader ends. The returned error covers only a thread that could not be started.
std::expected<void, std::error_code> start_stdin_reader(StdinReaderLinks links, ByteSource source) {
    try {
        velmora::base::spawn_named_thread(
            std::string(stdin_reader_thread_name),
            [links = std::move(links), source = std::move(source)]() mutable {
                run_stdin_reader(std::move(source), std::move(links));
            })
            .detach();
    } catch (const std::system_error& error) {
        return std::unexpected(error.code());
    }
    return {};
}

}  // namespace quorvantel::studio
