/*
 * Plays the server end of a Unix stream socket for tests. One background thread accepts a
 * connection, reads frames of a header plus payload from it, answers handshakes as the chosen
 * behaviour says, and stores what arrived. The test thread looks at the results through the
 * waiting methods, so frames_, accepted_ and closed_ are guarded by mutex_ and their changes
 * announced on changed_. Waits on a socket are cut into slices of 20 ms with the stop flag checked
 * in between, which lets the destructor join the thread.
 */
#include "fake_discord.hpp"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <cstring>

#include "velmora/discord_presence/messages.hpp"
#include "velmora/json/parse.hpp"

namespace velmora::discord_presence::testing {

namespace {

// Waits up to 20 ms for `fd` to be readable; false on time-out.
bool readable(int fd) {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, 20) > 0;
}

// Returns true only with exactly `size` bytes in `out`. A stream may deliver a frame in pieces, so
// an 8-byte header arriving as 3 and then 5 bytes takes two passes. A size of 0 succeeds without
// touching the socket, which frames with an empty payload rely on.
bool read_all(int fd, char* out, std::size_t size, const std::atomic<bool>& stop) {
    std::size_t got = 0;
    while (got < size) {
        if (stop) {
            return false;
        }
        if (!readable(fd)) {
            continue;
        }
        const ssize_t n = ::recv(fd, out + got, size - got, 0);
        // Zero means the peer has closed its end, a negative value an error; both end the read.
        if (n <= 0) {
            return false;
        }
        got += static_cast<std::size_t>(n);
    }
    return true;
}

void write_all(int fd, const std::string& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        // MSG_NOSIGNAL makes a write to a closed peer fail with an error; without it SIGPIPE would
        // by default end the whole test process.
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) {
            return;
        }
        sent += static_cast<std::size_t>(n);
    }
}

std::string frame(std::uint32_t opcode, const std::string& payload) {
    const auto header = frame_header(opcode, static_cast<std::uint32_t>(payload.size()));
    return std::string(header.begin(), header.end()) + payload;
}

}  // namespace

FakeDiscord::FakeDiscord(std::filesystem::path socket, Behaviour behaviour)
    : socket_(std::move(socket)), behaviour_(behaviour) {
    listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = socket_.string();
    EXPECT_LT(path.size(), sizeof address.sun_path);
    // The expectation above does not stop the constructor, so the length is also capped here to
    // keep the copy inside sun_path. The + 1 takes the terminating zero along.
    std::memcpy(address.sun_path, path.c_str(), std::min(path.size() + 1, sizeof address.sun_path));
    EXPECT_EQ(::bind(listener_, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0)
        << path << ": " << std::strerror(errno);
    EXPECT_EQ(::listen(listener_, 4), 0);
    // Started last, because serve() uses the listening socket at once. A client may connect as
    // soon as the constructor returns: the backlog holds it until the thread accepts.
    thread_ = std::thread([this] { serve(); });
}

FakeDiscord::~FakeDiscord() {
    stop_ = true;
    // The join must come before the close, since the thread still polls and accepts on listener_
    // until it sees stop_.
    thread_.join();
    ::close(listener_);
    std::error_code ignored;
    std::filesystem::remove(socket_, ignored);
}

void FakeDiscord::serve() {
    while (!stop_) {
        if (!readable(listener_)) {
            continue;
        }
        const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            continue;
        }
        int connection = 0;
        {
            std::lock_guard lock(mutex_);
            // The post-increment numbers the first connection 0 while accepted_ becomes 1.
            connection = accepted_++;
        }
        changed_.notify_all();
        serve_connection(fd, connection);
        ::close(fd);
    }
}

// Leaves `fd` open for serve() to close. closed_ goes up only when a read fails and breaks the
// loop; the two early returns skip it, so a connection ended from this side is not counted as
// closed by the client.
void FakeDiscord::serve_connection(int fd, int connection) {
    if (behaviour_ == Behaviour::NeverRead) {
        while (!stop_) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return;
    }
    for (;;) {
        std::array<std::uint8_t, kFrameHeaderSize> raw{};
        if (!read_all(fd, reinterpret_cast<char*>(raw.data()), raw.size(), stop_)) {
            break;
        }
        const FrameHeader header = read_frame_header(raw);
        std::string payload(header.length, '\0');
        if (!read_all(fd, payload.data(), payload.size(), stop_)) {
            break;
        }
        Received received{connection, header.opcode, payload};
        // Worked out before record(), which moves `received` away.
        const bool publish = header.opcode == kOpFrame && !is_clear(received);
        record(std::move(received));
        if (header.opcode == kOpHandshake) {
            if (behaviour_ == Behaviour::Answer || behaviour_ == Behaviour::CloseAfterPublish) {
                write_all(fd, frame(kOpFrame, R"({"cmd":"DISPATCH","evt":"READY"})"));
            } else if (behaviour_ == Behaviour::HugeReplyHeader) {
                // Only the header goes out, with no payload behind it, and the connection stays
                // open for further reads.
                const auto huge = frame_header(kOpFrame, 0x80000000u);
                write_all(fd, std::string(huge.begin(), huge.end()));
            }
        } else if (publish && behaviour_ == Behaviour::CloseAfterPublish && connection == 0) {
            // Only connection 0 ends here, so a client that connects again keeps its second
            // session.
            return;  // closed by the caller, mid-session
        }
    }
    {
        std::lock_guard lock(mutex_);
        ++closed_;
    }
    changed_.notify_all();
}

void FakeDiscord::record(Received frame) {
    {
        std::lock_guard lock(mutex_);
        frames_.push_back(std::move(frame));
    }
    changed_.notify_all();
}

std::vector<FakeDiscord::Received> FakeDiscord::wait_for_frames(std::size_t count,
                                                                std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    // The condition is tested before the first wait, so frames that came earlier count too. On a
    // time-out the result is shorter than `count`, and callers must check its size.
    changed_.wait_for(lock, timeout, [&] { return frames_.size() >= count; });
    return frames_;
}

bool FakeDiscord::wait_for_closed(int count, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return closed_ >= count; });
}

int FakeDiscord::connections() const {
    std::lock_guard lock(mutex_);
    return accepted_;
}

std::string activity_details(const FakeDiscord::Received& frame) {
    const auto value = json::parse(frame.payload);
    const json::Value* args = value ? value->find("args") : nullptr;
    const json::Value* activity = args ? args->find("activity") : nullptr;
    const json::Value* details = activity ? activity->find("details") : nullptr;
    return details && details->as_string() ? *details->as_string() : std::string();
}

// A clear needs an "activity" that is present and null; a payload that does not parse or lacks the
// key gives false.
bool is_clear(const FakeDiscord::Received& frame) {
    const auto value = json::parse(frame.payload);
    const json::Value* args = value ? value->find("args") : nullptr;
    const json::Value* activity = args ? args->find("activity") : nullptr;
    return activity != nullptr && activity->is_null();
}

}  // namespace velmora::discord_presence::testing
