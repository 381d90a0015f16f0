/*
 * Builds the errors of the Discord connection and turns them into text for the log. Each factory
 * sets the kind and just the fields that belong to it, and display reads a field only under the
 * kind that fills it.
 */
#include "velmora/discord_presence/presence_error.hpp"

#include <fmt/format.h>

namespace velmora::discord_presence {

// The operation is a word that fits display's sentence: "write" gives "Discord IPC write failed".
// The code is kept in the error but left out of that text.
PresenceError PresenceError::io(std::string_view operation, std::error_code code) {
    PresenceError error;
    error.kind = Kind::Io;
    error.operation = operation;
    error.code = code;
    return error;
}

PresenceError PresenceError::timed_out(std::string_view operation) {
    PresenceError error;
    error.kind = Kind::TimedOut;
    error.operation = operation;
    return error;
}

PresenceError PresenceError::peer_closed() {
    PresenceError error;
    error.kind = Kind::PeerClosed;
    return error;
}

PresenceError PresenceError::frame_too_large(std::uint32_t length) {
    PresenceError error;
    error.kind = Kind::FrameTooLarge;
    error.length = length;
    return error;
}

PresenceError PresenceError::bad_reply(std::string reason) {
    PresenceError error;
    error.kind = Kind::BadReply;
    error.reason = std::move(reason);
    return error;
}

std::string PresenceError::display() const {
    switch (kind) {
        case Kind::NoEndpoint:
            return "no Discord IPC endpoint accepted a connection";
        case Kind::Io:
            return fmt::format("Discord IPC {} failed", operation);
        case Kind::TimedOut:
            return fmt::format("Discord IPC {} timed out", operation);
        case Kind::PeerClosed:
            return "Discord closed the IPC connection";
        case Kind::FrameTooLarge:
            // The limit is literal text here, so it has to change together with kMaxFramePayload.
            return fmt::format("Discord IPC frame of {} bytes exceeds the limit of 65536", length);
        case Kind::BadReply:
            return fmt::format("Discord IPC reply is not valid JSON: {}", reason);
    }
    // Reached only when kind matches none of the cases above.
    return {};
}

}  // namespace velmora::discord_presence
