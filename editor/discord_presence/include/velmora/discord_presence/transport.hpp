#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "velmora/discord_presence/presence_error.hpp"

namespace velmora::discord_presence {

// One IPC frame: its operation code and its payload.
struct Frame {
    std::uint32_t opcode = 0;
    std::string payload;
    friend bool operator==(const Frame&, const Frame&) = default;
};

// The framed connection to the Discord desktop program, as the presence
// worker uses it. The worker is its only user.
class Transport {
  public:
    virtual ~Transport() = default;

    // Finds the endpoint and connects to it; an open connection is closed
    // first.
    [[nodiscard]] virtual std::expected<void, PresenceError> connect() = 0;
    [[nodiscard]] virtual std::expected<void, PresenceError> write_frame(
        std::uint32_t opcode, std::string_view payload) = 0;
    // Waits, within the I/O time-out, for the next whole frame.
    [[nodiscard]] virtual std::expected<Frame, PresenceError> read_frame() = 0;
    // Reads and drops the frames the peer has already sent, without waiting
    // for more; a close frame or a closed connection fails.
    [[nodiscard]] virtual std::expected<void, PresenceError> drop_pending_frames() = 0;
    // Closes the connection, if one is open.
    virtual void close() = 0;
};

}  // namespace velmora::discord_presence
