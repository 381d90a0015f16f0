#pragma once

// Real pipes for the studio stream tests.

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <vector>

#include "velmora/studio/codec.hpp"
#include "velmora/studio/fd_io.hpp"
#include "velmora/studio/frame.hpp"

namespace quorvantel::studio::pipes {

namespace vs = velmora::studio;

struct Pipe {
    int read = -1;
    int write = -1;

    Pipe() {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) == 0) {
            read = fds[0];
            write = fds[1];
        }
    }
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;
    ~Pipe() {
        close_read();
        close_write();
    }
    // Kept out of line: the race build's suppression names this function,
    // and with line tables only an inlined frame would carry its bare name.
    [[gnu::noinline]] void close_read() {
        if (read >= 0) {
            ::close(read);
            read = -1;
        }
    }
    // Forgets the read end without closing it: for one that a detached
    // thread may still be reading, so that its number is not reused under it.
    void release_read() { read = -1; }
    void close_write() {
        if (write >= 0) {
            ::close(write);
            write = -1;
        }
    }
};

inline bool write_all(int fd, const vs::Bytes& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

inline vs::Bytes framed(const vs::Bytes& payload) {
    const auto prefix = vs::frame_prefix(static_cast<std::uint32_t>(payload.size()));
    vs::Bytes out(prefix.begin(), prefix.end());
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

inline vs::Bytes framed(const vs::Request& request) {
    return framed(vs::encode(request));
}

// Every frame readable from `fd` until its writers are gone, decoded as
// events; a frame that does not decode fails the calling test.
struct ReadEvents {
    std::vector<vs::Event> events;
    bool clean_end = false;  // the stream ended between frames
    std::size_t undecodable = 0;
};

inline ReadEvents read_events(int fd) {
    ReadEvents out;
    vs::FdSource source(fd);
    for (;;) {
        auto frame = vs::read_frame(source);
        if (!frame) {
            return out;
        }
        if (!frame->has_value()) {
            out.clean_end = true;
            return out;
        }
        auto event = vs::decode_event(**frame);
        if (!event) {
            ++out.undecodable;
            continue;
        }
        out.events.push_back(std::move(*event));
    }
}

inline vs::Request request(const std::string& id, vs::RequestKind kind) {
    return vs::Request{.protocol = std::string(vs::protocol_tag),
                       .request_id = "request-" + id,
                       .job_id = "job-" + id,
                       .revision = 1,
                       .kind = std::move(kind)};
}

}  // namespace quorvantel::studio::pipes
