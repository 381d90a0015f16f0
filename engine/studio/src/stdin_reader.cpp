#include "quorvantel/studio/stdin_reader.hpp"

#include <system_error>
#include <thread>
#include <utility>

#include "velmora/base/thread.hpp"
#include "velmora/studio/codec.hpp"
#include "velmora/studio/fd_io.hpp"
#include "velmora/studio/frame.hpp"

namespace quorvantel::studio {

namespace vs = velmora::studio;

namespace {

// Answers a frame that yielded no usable request. A failure to write the
// answer changes nothing for the reader.
void answer_malformed(StdoutWriter& writer, const vs::ProtocolError& error) {
    const vs::Request header{.protocol = std::string(vs::protocol_tag),
                             .request_id = "malformed",
                             .job_id = "malformed",
                             .revision = 0,
                             .kind = vs::RequestKind::Shutdown{}};
    auto ignored = emit_locked(
        writer, vs::Event::for_request(
                    header, vs::EventKind::Failed{.code = vs::FailureCode::MalformedRequest,
                                                  .message = error.display(),
                                                  .retryable = false}));
    static_cast<void>(ignored);
}

}  // namespace

ByteSource fd_byte_source(int fd) {
    return vs::FdSource(fd);
}

ReaderStop run_stdin_reader(ByteSource source, StdinReaderLinks links) {
    int boundary_failures = 0;
    for (;;) {
        auto frame = vs::read_frame(source);
        if (!frame) {
            answer_malformed(*links.writer, frame.error().error);
            // Once any byte of a frame has been consumed the stream position
            // is lost: reading on would take the rest of the broken frame for
            // a new length prefix.
            if (!frame.error().at_boundary) {
                return ReaderStop::BrokenFrame;
            }
            if (++boundary_failures >= max_boundary_read_failures) {
                return ReaderStop::RepeatedReadErrors;
            }
            continue;
        }
        if (!frame->has_value()) {
            return ReaderStop::EndOfInput;
        }
        boundary_failures = 0;

        auto request = vs::decode_request(**frame);
        if (!request) {
            answer_malformed(*links.writer, vs::ProtocolError::Encoding{request.error()});
            continue;
        }
        if (const auto* cancel = request->kind.get_if<vs::RequestKind::CancelJob>()) {
            links.jobs->cancel(cancel->target_job_id);
        }
        if (!links.requests.send(std::move(*request))) {
            return ReaderStop::ReceiverGone;
        }
    }
}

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
