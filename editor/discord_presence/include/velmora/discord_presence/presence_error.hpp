#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>

#include "velmora/base/error.hpp"

namespace velmora::discord_presence {

// A failed step of talking to the Discord desktop program.
struct PresenceError : base::ErrorTag {
    enum class Kind : std::uint8_t {
        // "no Discord IPC endpoint accepted a connection": no candidate was a
        // socket of ours that accepted and whose peer runs as our user.
        NoEndpoint,
        // "Discord IPC {operation} failed", caused by `code`.
        Io,
        // "Discord IPC {operation} timed out": the peer neither took nor sent
        // data within the I/O time-out.
        TimedOut,
        // "Discord closed the IPC connection", also for a close frame.
        PeerClosed,
        // "Discord IPC frame of {length} bytes exceeds the limit of 65536".
        FrameTooLarge,
        // "Discord IPC reply is not valid JSON: {reason}".
        BadReply,
    };

    Kind kind = Kind::NoEndpoint;
    std::string_view operation;  // Io, TimedOut: "read" or "write"
    std::error_code code;        // Io
    std::uint32_t length = 0;    // FrameTooLarge
    std::string reason;          // BadReply: the parser's message

    static PresenceError no_endpoint() { return {}; }
    static PresenceError io(std::string_view operation, std::error_code code);
    static PresenceError timed_out(std::string_view operation);
    static PresenceError peer_closed();
    static PresenceError frame_too_large(std::uint32_t length);
    static PresenceError bad_reply(std::string reason);

    std::string display() const;
    std::error_code source() const { return code; }
    bool operator==(const PresenceError&) const = default;
};

}  // namespace velmora::discord_presence
