/*
 * Reads from and writes to POSIX file descriptors, hiding interrupted calls and descriptors that
 * are not ready yet. FdSource returns whatever a single read yields, while FdWriter gathers small
 * writes in a fixed buffer. write_frame sends a length prefix and its payload through that writer,
 * then flushes, so a frame reported as written is not left waiting in the buffer.
 */
#include "velmora/studio/fd_io.hpp"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace velmora::studio {

namespace {

// Must run straight after the failing call, before anything else can change errno.
std::error_code last_error() {
    return {errno, std::system_category()};
}

// Waits until `fd` is ready for `events`; retried when interrupted. Readiness
// includes hang-up and error states: the next read or write reports them.
std::expected<void, std::error_code> wait_ready(int fd, short events) {
    pollfd entry{.fd = fd, .events = events, .revents = 0};
    while (::poll(&entry, 1, -1) < 0) {
        if (errno != EINTR) {
            return std::unexpected(last_error());
        }
    }
    return {};
}

bool would_block(int error) {
    return error == EAGAIN || error == EWOULDBLOCK;
}

}  // namespace

std::expected<std::size_t, std::error_code> FdSource::operator()(std::span<std::uint8_t> buffer) {
    for (;;) {
        const ssize_t got = ::read(fd_, buffer.data(), buffer.size());
        if (got >= 0) {
            // A result of 0 is passed on as success; for a non-empty buffer it means end of input.
            return static_cast<std::size_t>(got);
        }
        if (errno == EINTR) {
            continue;
        }
        if (would_block(errno)) {
            if (auto ready = wait_ready(fd_, POLLIN); !ready) {
                return std::unexpected(ready.error());
            }
            continue;
        }
        return std::unexpected(last_error());
    }
}

std::expected<void, std::error_code> FdWriter::write_all(std::span<const std::uint8_t> data) {
    return base::write_all(fd_, data, [this] { return wait_ready(fd_, POLLOUT); });
}

std::expected<void, std::error_code> FdWriter::write(std::span<const std::uint8_t> data) {
    // Older bytes go out first when the new ones don't fit, which keeps the stream in order. Data
    // that fills the buffer exactly is still stored.
    if (used_ + data.size() > capacity) {
        if (auto flushed = flush(); !flushed) {
            return flushed;
        }
    }
    // Nothing is pending here: data this large either forced the flush above or found the buffer
    // empty, so writing directly can't overtake older bytes.
    if (data.size() >= capacity) {
        return write_all(data);
    }
    std::memcpy(buffer_.data() + used_, data.data(), data.size());
    used_ += data.size();
    return {};
}

std::expected<void, std::error_code> FdWriter::flush() {
    const std::size_t pending = used_;
    // Cleared before the write, so a failed flush drops its bytes instead of repeating ones that
    // may already be out.
    used_ = 0;
    return write_all(std::span(buffer_).first(pending));
}

std::expected<void, ProtocolError> write_frame(FdWriter& out,
                                               std::span<const std::uint8_t> payload) {
    // Tested before the prefix is written, so a refused payload adds nothing to the stream.
    if (payload.size() > max_frame_length) {
        return std::unexpected(ProtocolError::FrameTooLarge{payload.size()});
    }
    const auto prefix = frame_prefix(static_cast<std::uint32_t>(payload.size()));
    auto written = out.write(prefix);
    if (written) {
        written = out.write(payload);
    }
    if (written) {
        written = out.flush();
    }
    if (!written) {
        return std::unexpected(ProtocolError::Io{written.error()});
    }
    return {};
}

// Applies to the whole process. Writing to a closed pipe then fails with EPIPE, which is_peer_gone
// recognises, instead of ending the process.
void ignore_sigpipe() noexcept {
    struct sigaction action {};
    action.sa_handler = SIG_IGN;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGPIPE, &action, nullptr);
}

}  // namespace velmora::studio
