#pragma once

#include <fmt/format.h>

#include <cstdint>
#include <string>
#include <system_error>

#include "velmora/base/error.hpp"

namespace velmora::discord_presence {

namespace presence_error {

// No candidate endpoint was a socket of ours that accepted the connection.
struct NoEndpoint {
    std::string display() const { return "no Discord IPC endpoint accepted a connection"; }
    bool operator==(const NoEndpoint&) const = default;
};

// A socket call failed; `operation` is "write" or "read".
struct Io {
    std::string operation;
    std::error_code code;
    std::string display() const { return fmt::format("Discord IPC {} failed", operation); }
    std::error_code source() const { return code; }
    bool operator==(const Io&) const = default;
};

// The peer neither took nor sent data within the I/O time-out.
struct TimedOut {
    std::string operation;
    std::string display() const { return fmt::format("Discord IPC {} timed out", operation); }
    bool operator==(const TimedOut&) const = default;
};

// The peer closed the connection, or sent a close frame.
struct PeerClosed {
    std::string display() const { return "Discord closed the IPC connection"; }
    bool operator==(const PeerClosed&) const = default;
};

// A frame header announced more than the payload limit.
struct FrameTooLarge {
    std::uint32_t length = 0;
    std::string display() const {
        return fmt::format("Discord IPC frame of {} bytes exceeds the limit of 65536", length);
    }
    bool operator==(const FrameTooLarge&) const = default;
};

// The reply to the handshake is not one JSON value.
struct BadReply {
    std::string reason;  // the parser's message
    std::string display() const {
        return fmt::format("Discord IPC reply is not valid JSON: {}", reason);
    }
    bool operator==(const BadReply&) const = default;
};

}  // namespace presence_error

class PresenceError
    : public base::ErrorVariant<presence_error::NoEndpoint, presence_error::Io,
                                presence_error::TimedOut, presence_error::PeerClosed,
                                presence_error::FrameTooLarge, presence_error::BadReply> {
    using ErrorVariant::ErrorVariant;
};

}  // namespace velmora::discord_presence
