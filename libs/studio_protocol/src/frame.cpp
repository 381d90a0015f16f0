/*
 * Holds the frame layer's error texts, its sorting of I/O errors, and the conversion between a
 * payload length and its four-byte prefix.
 */
#include "velmora/studio/frame.hpp"

#include <fmt/format.h>

#include <cerrno>
#include <string>

namespace velmora::studio {

namespace protocol_error {

std::string Io::display() const {
    return fmt::format("studio protocol I/O failed: {}", error.message());
}
std::string Json::display() const {
    return fmt::format("malformed diagnostic JSON message: {}", description);
}
std::string Encoding::display() const {
    return fmt::format("malformed binary message: {}", fault.display());
}
std::string FrameTooLarge::display() const {
    return fmt::format("binary frame is too large ({} bytes; limit {})", length, max_frame_length);
}
std::string TruncatedFrame::display() const {
    return "truncated binary frame";
}
std::string Invalid::display() const {
    return fmt::format("invalid protocol message: {}", text);
}

}  // namespace protocol_error

// Input that ends too early becomes TruncatedFrame; other errors keep their code inside Io.
ProtocolError frame_read_error(std::error_code error) {
    if (error == IoErrc::UnexpectedEof) {
        return ProtocolError::TruncatedFrame{};
    }
    return ProtocolError::Io{error};
}

bool is_peer_gone(std::error_code error) noexcept {
    // The category is tested before the value, because the same number can mean different things
    // in different categories.
    if (error.category() == io_category()) {
        return error == IoErrc::UnexpectedEof || error == IoErrc::WriteZero;
    }
    if (error.category() != std::system_category() && error.category() != std::generic_category()) {
        return false;
    }
    switch (error.value()) {
        case EPIPE:
        case ECONNRESET:
        case ECONNABORTED:
        case ESHUTDOWN:
        case ENOTCONN:
            return true;
        default:
            return false;
    }
}

// Most significant byte first, unlike the little-endian numbers inside the payload. A length of
// 300 gives 0, 0, 1, 44.
std::array<std::uint8_t, 4> frame_prefix(std::uint32_t length) noexcept {
    return {static_cast<std::uint8_t>(length >> 24), static_cast<std::uint8_t>(length >> 16),
            static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length)};
}

// Reverses frame_prefix: 0, 0, 1, 44 gives 256 + 44 = 300. Each byte is widened to unsigned before
// shifting, so a high first byte can't reach the sign bit of an int.
std::uint32_t frame_length(std::span<const std::uint8_t, 4> prefix) noexcept {
    return (std::uint32_t{prefix[0]} << 24) | (std::uint32_t{prefix[1]} << 16) |
           (std::uint32_t{prefix[2]} << 8) | std::uint32_t{prefix[3]};
}

}  // namespace velmora::studio
