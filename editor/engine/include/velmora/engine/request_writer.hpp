#pragma once

#include <expected>

#include "velmora/engine/engine_error.hpp"
#include "velmora/studio/fd_io.hpp"
#include "velmora/studio/records.hpp"

namespace velmora::engine {

// Encodes the request and writes it as one flushed frame. A payload above
// the frame limit is Protocol (FrameTooLarge) with nothing written; a write
// failure that means the engine has gone (broken pipe, reset, an unexpected
// end, no progress) is Exited; any other is Protocol with the I/O error.
[[nodiscard]] std::expected<void, EngineError> write_request(studio::FdWriter& writer,
                                                             const studio::Request& request);

}  // namespace velmora::engine
