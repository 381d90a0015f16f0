#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "velmora/discord_presence/transport.hpp"

namespace velmora::discord_presence {

// Reads an environment variable: null when it is not set.
using EnvironmentLookup = std::function<const char*(const char* name)>;

// The endpoints to try, in order: for each folder of $XDG_RUNTIME_DIR, $TMPDIR,
// $TMP and $TEMP that is set and not empty, then the system temporary folder
// (P_tmpdir), the sockets discord-ipc-0 to discord-ipc-9. A path too long for
// a socket address (more than 107 bytes) is left out rather than cut.
std::vector<std::string> endpoint_candidates(const EnvironmentLookup& environment);

// The path, not followed if it is a symbolic link, is a socket owned by `uid`.
// The temporary folders are shared between users; another user's socket
// would receive our activity and feed us replies.
bool endpoint_is_owned_socket(const std::string& path, uid_t uid);

// The Discord desktop program's local IPC on a Unix domain socket. Every read
// and write is bounded by the I/O time-out, so that a peer that stops reading
// or answering cannot hold the worker.
class UnixIpcTransport final : public Transport {
  public:
    explicit UnixIpcTransport(std::chrono::milliseconds io_timeout,
                              EnvironmentLookup environment = ::getenv);
    ~UnixIpcTransport() override;
    UnixIpcTransport(const UnixIpcTransport&) = delete;
    UnixIpcTransport& operator=(const UnixIpcTransport&) = delete;

    // Takes the first candidate that is our own socket, accepts the
    // connection, and whose peer runs as our user (SO_PEERCRED).
    [[nodiscard]] std::expected<void, PresenceError> connect() override;
    [[nodiscard]] std::expected<void, PresenceError> write_frame(std::uint32_t opcode,
                                                                 std::string_view payload) override;
    [[nodiscard]] std::expected<Frame, PresenceError> read_frame() override;
    [[nodiscard]] std::expected<void, PresenceError> drop_pending_frames() override;
    void close() override;

  private:
    std::chrono::milliseconds io_timeout_;
    EnvironmentLookup environment_;
    int fd_ = -1;
};

}  // namespace velmora::discord_presence
