/*
 * Encodes one request, hands it to the writer as a single frame and sorts a failure in two: a peer
 * that is gone becomes Exited, and any other error travels on inside Protocol, cause included.
 */
#include "velmora/engine/request_writer.hpp"

#include "velmora/studio/codec.hpp"
#include "velmora/studio/frame.hpp"

namespace velmora::engine {

std::expected<void, EngineError> write_request(studio::FdWriter& writer,
                                               const studio::Request& request) {
    const studio::Bytes payload = studio::encode(request);
    auto written = studio::write_frame(writer, payload);
    if (written) {
        return {};
    }
    if (const auto* io = written.error().get_if<studio::ProtocolError::Io>();
        io != nullptr && studio::is_peer_gone(io->error)) {
        return std::unexpected(EngineError::Exited{});
    }
    return std::unexpected(EngineError::Protocol{written.error()});
}

}  // namespace velmora::engine
