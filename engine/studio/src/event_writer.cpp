/*
 * Writes one studio event as a frame to the output pipe and sorts what can go wrong. The encoded
 * size is checked before encoding, and a write error that means the reader has left is told apart
 * from other protocol errors, whose cause messages can be collected into one failure.
 */
#include "quorvantel/studio/event_writer.hpp"

#include <fmt/format.h>

#include <vector>

#include "velmora/studio/codec.hpp"

namespace quorvantel::studio {

namespace vs = velmora::studio;

namespace emit_error {

std::optional<velmora::base::Failure> Protocol::source() const {
    std::vector<std::string> causes;
    error.append_causes(causes);
    if (causes.empty()) {
        return std::nullopt;
    }
    return velmora::base::Failure::from_messages(std::move(causes));
}

std::string PeerClosed::display() const {
    return fmt::format("peer closed the pipe: {}", error.message());
}

}  // namespace emit_error

std::expected<void, EmitError> emit_locked(StdoutWriter& writer, const vs::Event& event) {
    // Held until the frame is written, so frames from several threads do not mix.
    std::lock_guard lock(writer.mutex_);
    const std::size_t size = vs::encoded_size(event);
    // A payload of exactly max_frame_length still passes.
    if (size > vs::max_frame_length) {
        return std::unexpected(EmitError::Protocol{
            vs::ProtocolError::FrameTooLarge{static_cast<std::uint64_t>(size)}});
    }
    const vs::Bytes payload = vs::encode(event);
    if (auto written = vs::write_frame(writer.out_, payload); !written) {
        if (const auto* io = written.error().get_if<vs::ProtocolError::Io>();
            io != nullptr && vs::is_peer_gone(io->error)) {
            return std::unexpected(EmitError::PeerClosed{io->error});
        }
        return std::unexpected(EmitError::Protocol{written.error()});
    }
    return {};
}

}  // namespace quorvantel::studio
