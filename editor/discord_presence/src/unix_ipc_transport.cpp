/*
 * Finds the Discord desktop program's socket and exchanges whole frames with it. connect walks the
 * candidate paths, checks the owner of the file before connecting and the user of the peer after,
 * and keeps the first socket that passes both. Writing and reading loop until a whole frame has
 * gone through, and dropping pending frames peeks before it reads with the same method. fd_ is -1
 * while there is no connection, which the frame methods report as a closed peer. A failed frame
 * method leaves the socket open, possibly in the middle of a frame, so the caller must close it
 * before going on.
 */
#include "velmora/discord_presence/unix_ipc_transport.hpp"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "velmora/base/try.hpp"
#include "velmora/base/unique_fd.hpp"
#include "velmora/discord_presence/messages.hpp"

namespace velmora::discord_presence {

namespace {

// One byte of sun_path is kept for the terminating null: 108 bytes leave 107 for the path.
constexpr std::size_t kMaxSocketPath = sizeof(sockaddr_un{}.sun_path) - 1;

// The sockets are blocking with a time-out set, so EAGAIN here means that the time-out ran out.
// The non-blocking peek in drop_pending_frames handles its own EAGAIN before it calls this.
std::expected<void, PresenceError> io_failure(std::string_view operation, int error) {
    if (error == EAGAIN || error == EWOULDBLOCK) {
        return std::unexpected(PresenceError::timed_out(operation));
    }
    if (error == EPIPE || error == ECONNRESET) {
        return std::unexpected(PresenceError::peer_closed());
    }
    return std::unexpected(
        PresenceError::io(operation, std::error_code(error, std::generic_category())));
}

bool set_timeout(int fd, int option, std::chrono::milliseconds timeout) {
    // A zero time-out would mean none at all.
    timeout = std::max(timeout, std::chrono::milliseconds(1));
    // The microseconds must stay below one million, hence the split: 1500 ms becomes 1 s and
    // 500000 us.
    timeval tv{};
    tv.tv_sec = static_cast<time_t>(timeout.count() / 1000);
    tv.tv_usec = static_cast<suseconds_t>((timeout.count() % 1000) * 1000);
    return ::setsockopt(fd, SOL_SOCKET, option, &tv, sizeof tv) == 0;
}

// The kernel reports the peer's user, so this still holds if the file at the path was replaced
// after its owner was checked.
bool peer_is(int fd, uid_t uid) {
    ucred credentials{};
    socklen_t size = sizeof credentials;
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) == 0 &&
           credentials.uid == uid;
}

// A connected socket to `path` within the time-out, or -1.
int connect_to(const std::string& path, std::chrono::milliseconds timeout) {
    base::UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    // Both time-outs are set before connecting, because the send time-out also bounds a connect
    // that waits for room in the listener's queue.
    if (fd.get() < 0 || !set_timeout(fd.get(), SO_SNDTIMEO, timeout) ||
        !set_timeout(fd.get(), SO_RCVTIMEO, timeout)) {
        return -1;
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Copies the terminating null too and does not check the length: the path must be at most
    // kMaxSocketPath bytes, which endpoint_candidates ensures.
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        return -1;
    }
    return fd.release();
}

}  // namespace

std::vector<std::string> endpoint_candidates(const EnvironmentLookup& environment) {
    std::vector<std::string> folders;
    for (const char* name : {"XDG_RUNTIME_DIR", "TMPDIR", "TMP", "TEMP"}) {
        const char* value = environment(name);
        if (value != nullptr && *value != '\0') {
            folders.emplace_back(value);
        }
    }
    // Added even when a variable already names the same folder. With TMPDIR=/tmp alone and
    // P_tmpdir also /tmp, the same ten paths are listed twice, which costs no more than a second
    // try.
    folders.emplace_back(P_tmpdir);
    std::vector<std::string> candidates;
    for (const std::string& folder : folders) {
        const bool slash = folder.ends_with('/');
        for (int i = 0; i < 10; ++i) {
            std::string path = folder + (slash ? "" : "/") + "discord-ipc-" + std::to_string(i);
            // The slash and the socket name add 14 bytes, so a folder of 93 bytes without a final
            // slash just fits in 107.
            if (path.size() <= kMaxSocketPath) {
                candidates.push_back(std::move(path));
            }
        }
    }
    return candidates;
}

// A path that does not exist fails lstat and gives false, so connect can pass every candidate
// through here.
bool endpoint_is_owned_socket(const std::string& path, uid_t uid) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0 && S_ISSOCK(status.st_mode) && status.st_uid == uid;
}

UnixIpcTransport::UnixIpcTransport(std::chrono::milliseconds io_timeout,
                                   EnvironmentLookup environment)
    : io_timeout_(io_timeout), environment_(std::move(environment)) {}

UnixIpcTransport::~UnixIpcTransport() {
    close();
}

std::expected<void, PresenceError> UnixIpcTransport::connect() {
    close();
    const uid_t uid = ::getuid();
    for (const std::string& path : endpoint_candidates(environment_)) {
        if (!endpoint_is_owned_socket(path, uid)) {
            continue;
        }
        base::UniqueFd fd(connect_to(path, io_timeout_));
        // A candidate that fails is skipped without a report, and fd closes its socket when it
        // goes out of scope. If none passes, the caller sees just the no-endpoint error.
        if (fd.get() >= 0 && peer_is(fd.get(), uid)) {
            fd_ = fd.release();
            return {};
        }
    }
    return std::unexpected(PresenceError::no_endpoint());
}

std::expected<void, PresenceError> UnixIpcTransport::write_frame(std::uint32_t opcode,
                                                                 std::string_view payload) {
    if (fd_ < 0) {
        return std::unexpected(PresenceError::peer_closed());
    }
    // The length counts the payload alone, without the header.
    const auto header = frame_header(opcode, static_cast<std::uint32_t>(payload.size()));
    std::string bytes(header.begin(), header.end());
    bytes.append(payload);
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        // The kernel may take only part of the bytes, so the loop goes on from sent. MSG_NOSIGNAL
        // turns a write to a closed peer into EPIPE; otherwise SIGPIPE would by default end the
        // whole editor.
        const ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return io_failure("write", errno);
        }
        sent += static_cast<std::size_t>(n);
    }
    return {};
}

namespace {

// Fills `out` from the socket, waiting within its receive time-out.
std::expected<void, PresenceError> receive_all(int fd, char* out, std::size_t size) {
    // With a size of 0 the loop does not run, so a frame without payload succeeds without waiting
    // for more bytes.
    std::size_t got = 0;
    while (got < size) {
        const ssize_t n = ::recv(fd, out + got, size - got, 0);
        if (n == 0) {
            return std::unexpected(PresenceError::peer_closed());
        }
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return io_failure("read", errno);
        }
        got += static_cast<std::size_t>(n);
    }
    return {};
}

}  // namespace

std::expected<Frame, PresenceError> UnixIpcTransport::read_frame() {
    if (fd_ < 0) {
        return std::unexpected(PresenceError::peer_closed());
    }
    std::array<std::uint8_t, kFrameHeaderSize> raw{};
    VELMORA_TRY_VOID(receive_all(fd_, reinterpret_cast<char*>(raw.data()), raw.size()));
    const FrameHeader header = read_frame_header(raw);
    // Checked before the payload is allocated, so a header announcing 2147483648 bytes costs no
    // memory.
    if (header.length > kMaxFramePayload) {
        return std::unexpected(PresenceError::frame_too_large(header.length));
    }
    Frame frame{header.opcode, std::string(header.length, '\0')};
    VELMORA_TRY_VOID(receive_all(fd_, frame.payload.data(), frame.payload.size()));
    return frame;
}

std::expected<void, PresenceError> UnixIpcTransport::drop_pending_frames() {
    for (;;) {
        if (fd_ < 0) {
            return std::unexpected(PresenceError::peer_closed());
        }
        char byte = 0;
        // MSG_PEEK leaves the byte in place for read_frame, and MSG_DONTWAIT returns at once when
        // nothing has come. Once a first byte is there, read_frame may still wait for the rest of
        // its frame.
        const ssize_t n = ::recv(fd_, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
        if (n == 0) {
            return std::unexpected(PresenceError::peer_closed());
        }
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                return {};  // nothing waiting
            }
            return io_failure("read", errno);
        }
        VELMORA_TRY(const Frame frame, read_frame());
        // Other frames are dropped whatever they contain; a close frame counts as a lost
        // connection even while the socket is still open.
        if (frame.opcode == kOpClose) {
            return std::unexpected(PresenceError::peer_closed());
        }
    }
}

// Resetting fd_ makes a second call harmless. Without it, the destructor could close a descriptor
// number that has since been given to something else.
void UnixIpcTransport::close() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

}  // namespace velmora::discord_presence
