/*
 * Renders each plugin protocol failure as one line of text: the failures that carry a message put
 * a prefix before it that tells which input was at fault, and the others are built from the values
 * stored in them.
 */
#include "velmora/plugin/error.hpp"

#include <fmt/format.h>

#include "velmora/plugin/protocol.hpp"

namespace velmora::plugin::protocol_error {

// Only the received tag is stored in the error; the expected side is read from protocol_tag when
// the text is made.
std::string ProtocolMismatch::display() const {
    return fmt::format("plugin protocol mismatch: expected {}, got {}", protocol_tag, got);
}

std::string RequestJson::display() const {
    return fmt::format("plugin request JSON: {}", message);
}

std::string ResponseJson::display() const {
    return fmt::format("plugin response JSON: {}", message);
}

std::string Manifest::display() const {
    return fmt::format("plugin.toml: {}", message);
}

std::string PostPitchLength::display() const {
    return fmt::format("post-pitch result length {} does not match context length {}", result,
                       context);
}

std::string PostPitchNonFinite::display() const {
    return fmt::format("post-pitch result contains a non-finite sample at frame {}", frame);
}

std::string PostPitchUnvoiced::display() const {
    return fmt::format("post-pitch result violated unvoiced preservation at frame {}", frame);
}

}  // namespace velmora::plugin::protocol_error
