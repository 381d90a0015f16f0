#pragma once

// Frames: a 4-byte big-endian payload length (at most max_frame_length,
// inclusive) followed by the payload, one encoded Request or Event.

#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <system_error>

#include "velmora/base/error.hpp"
#include "velmora/base/fd_write.hpp"
#include "velmora/studio/codec.hpp"
#include "velmora/studio/constants.hpp"

namespace velmora::studio {

// I/O conditions of the studio streams that the system has no error code for
// (UnexpectedEof: the stream ended inside a frame; WriteZero: a write call
// accepted no bytes), shared with every writer through velmora::base.
using IoErrc = base::IoErrc;
using base::io_category;
using base::make_error_code;

// The failure of the framing layer: one of the records below.
namespace protocol_error {

struct Io {
    std::error_code error;
    [[nodiscard]] std::string display() const;  // "studio protocol I/O failed: {}"
    [[nodiscard]] std::error_code source() const { return error; }
    bool operator==(const Io&) const = default;
};
struct Json {
    std::string description;                    // the parser's text
    [[nodiscard]] std::string display() const;  // "malformed diagnostic JSON message: {}"
    [[nodiscard]] base::Failure source() const { return base::Failure(description); }
    bool operator==(const Json&) const = default;
};
struct Encoding {
    DecodeError fault;
    [[nodiscard]] std::string display() const;  // "malformed binary message: {}"
    [[nodiscard]] const DecodeError& source() const { return fault; }
    bool operator==(const Encoding&) const = default;
};
struct FrameTooLarge {
    std::uint64_t length = 0;
    // "binary frame is too large ({} bytes; limit 16777216)"
    [[nodiscard]] std::string display() const;
    bool operator==(const FrameTooLarge&) const = default;
};
struct TruncatedFrame {
    [[nodiscard]] std::string display() const;  // "truncated binary frame"
    bool operator==(const TruncatedFrame&) const = default;
};
struct Invalid {
    std::string text;
    [[nodiscard]] std::string display() const;  // "invalid protocol message: {}"
    bool operator==(const Invalid&) const = default;
};

}  // namespace protocol_error

class ProtocolError
    : public base::ErrorVariant<protocol_error::Io, protocol_error::Json, protocol_error::Encoding,
                                protocol_error::FrameTooLarge, protocol_error::TruncatedFrame,
                                protocol_error::Invalid> {
  public:
    using Io = protocol_error::Io;
    using Json = protocol_error::Json;
    using Encoding = protocol_error::Encoding;
    using FrameTooLarge = protocol_error::FrameTooLarge;
    using TruncatedFrame = protocol_error::TruncatedFrame;
    using Invalid = protocol_error::Invalid;

    using ErrorVariant::ErrorVariant;
};

// An I/O error met while reading a frame: an unexpected end of the stream is
// TruncatedFrame, anything else Io.
ProtocolError frame_read_error(std::error_code error);

// True when a write failure means that the reading end has gone: broken pipe,
// connection reset, aborted, shut down or not connected, an unexpected end, or
// a write that made no progress.
bool is_peer_gone(std::error_code error) noexcept;

std::array<std::uint8_t, 4> frame_prefix(std::uint32_t length) noexcept;
std::uint32_t frame_length(std::span<const std::uint8_t, 4> prefix) noexcept;

// A byte source: one call reads at most buffer.size() bytes and gives how many
// it read (0 only at the end of the input) or the error.
template <class S>
concept ReadSome = requires(S& source, std::span<std::uint8_t> buffer) {
    { source(buffer) } -> std::same_as<std::expected<std::size_t, std::error_code>>;
};

// Fills `buffer` completely; an end of input before that is UnexpectedEof.
template <ReadSome S>
std::expected<void, std::error_code> read_exact(S& source, std::span<std::uint8_t> buffer) {
    while (!buffer.empty()) {
        auto got = source(buffer);
        if (!got) {
            return std::unexpected(got.error());
        }
        if (*got == 0) {
            return std::unexpected(make_error_code(IoErrc::UnexpectedEof));
        }
        buffer = buffer.subspan(*got);
    }
    return {};
}

struct FrameReadError {
    ProtocolError error;
    // True when the failure came before any byte of the frame was consumed,
    // so the stream is still at a frame boundary.
    bool at_boundary = false;
};

// Reads one frame's payload into `payload`, whose memory is used again
// (a reader of many small frames allocates once). Gives false when the input
// ended cleanly before the first byte of a frame. The length is checked
// against the limit before `payload` grows to exactly that length; an
// over-long payload is left unread. After a failure `payload` is unspecified.
template <ReadSome S>
std::expected<bool, FrameReadError> read_frame_into(S& source, Bytes& payload) {
    std::array<std::uint8_t, 4> prefix{};
    auto first = source(std::span(prefix).first(1));
    if (!first) {
        return std::unexpected(
            FrameReadError{ProtocolError::Io{first.error()}, /*at_boundary=*/true});
    }
    if (*first == 0) {
        return false;
    }
    if (auto rest = read_exact(source, std::span(prefix).subspan(1)); !rest) {
        return std::unexpected(FrameReadError{frame_read_error(rest.error())});
    }
    const std::uint32_t length = frame_length(prefix);
    if (length > max_frame_length) {
        return std::unexpected(FrameReadError{ProtocolError::FrameTooLarge{length}});
    }
    payload.resize(length);
    if (auto body = read_exact(source, std::span(payload)); !body) {
        return std::unexpected(FrameReadError{frame_read_error(body.error())});
    }
    return true;
}

// Reads one frame's payload, as read_frame_into does, into a buffer of
// exactly its length. Gives nullopt when the input ended cleanly before the
// first byte of a frame.
template <ReadSome S>
std::expected<std::optional<Bytes>, FrameReadError> read_frame(S& source) {
    Bytes payload;
    auto read = read_frame_into(source, payload);
    if (!read) {
        return std::unexpected(std::move(read.error()));
    }
    if (!*read) {
        return std::optional<Bytes>{};
    }
    return std::optional<Bytes>{std::move(payload)};
}

}  // namespace velmora::studio
