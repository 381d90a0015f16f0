#pragma once

// The stdin reader of studio mode: a thread that turns standard input into
// requests for the main loop. It answers every bad frame with a Failed event
// (MalformedRequest, under the ids "malformed" and revision 0), notes every
// other request in the job table as it reads it, sets the cancel flag of a job
// running or still waiting the moment its CancelJob arrives, and forwards
// every request it decodes. It is detached and never joined; it holds nothing but
// the shared writer, job table and channel sender, so a reader still blocked
// in read() while the process exits does no harm.

#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <span>
#include <string_view>
#include <system_error>

#include "quorvantel/studio/event_writer.hpp"
#include "quorvantel/studio/job_table.hpp"
#include "velmora/base/channel.hpp"
#include "velmora/studio/records.hpp"

namespace quorvantel::studio {

inline constexpr std::string_view stdin_reader_thread_name = "quorvantel-studio-stdin";

// The longest id or client name a request may carry: every answer echoes
// its ids, so a longer one could make an answer outgrow a frame. A request
// with a longer one is answered as malformed and not forwarded.
inline constexpr std::size_t max_request_id_bytes = 1024;

// Read failures at a frame boundary are answered and reading goes on, but this
// many in a row, with no complete frame between them, stop the reader.
inline constexpr int max_boundary_read_failures = 3;

// Where the reader's bytes come from: one read call, giving the number of
// bytes read (0 at the end of input) or the error.
using ByteSource =
    std::function<std::expected<std::size_t, std::error_code>(std::span<std::uint8_t>)>;

// Reads from a descriptor; interrupted reads are retried and a non-blocking
// descriptor waits in poll().
ByteSource fd_byte_source(int fd = STDIN_FILENO);

using RequestSender = velmora::base::Sender<velmora::studio::Request>;

struct StdinReaderLinks {
    std::shared_ptr<StdoutWriter> writer;
    std::shared_ptr<JobTable> jobs;
    RequestSender requests;
    // Set when the reader stops on a broken stream (BrokenFrame,
    // RepeatedReadErrors) rather than at its end; may be null.
    std::shared_ptr<std::atomic<bool>> broken;
};

// Why the reader stopped.
enum class ReaderStop {
    EndOfInput,          // the input ended cleanly between frames
    BrokenFrame,         // truncated, too large, or a read failure inside a frame
    RepeatedReadErrors,  // max_boundary_read_failures read failures in a row
    ReceiverGone,        // the main loop no longer takes requests
};

// The reader's body, run on the calling thread until it stops. However it
// stops, the jobs running then are cancelled: their answers have nowhere to
// go, or the stream they came on broke.
ReaderStop run_stdin_reader(ByteSource source, StdinReaderLinks links);

// Starts the body on a detached thread named quorvantel-studio-stdin, or gives
// the system's error when no thread can be started.
std::expected<void, std::error_code> start_stdin_reader(StdinReaderLinks links,
                                                        ByteSource source = fd_byte_source());

}  // namespace quorvantel::studio
