#pragma once

#include <cstddef>
#include <string>

#include "velmora/base/error.hpp"

namespace velmora::plugin {

// The records of PluginProtocolError, one per variant. Use them through the
// error's own names (PluginProtocolError::Manifest and so on).
namespace protocol_error {

// A manifest or describe answer naming another protocol than ours.
struct ProtocolMismatch {
    std::string got;
    std::string display() const;
    bool operator==(const ProtocolMismatch&) const = default;
};

// The request writer failed.
struct RequestJson {
    std::string message;
    std::string display() const;
    bool operator==(const RequestJson&) const = default;
};

// A plugin's answer could not be read.
struct ResponseJson {
    std::string message;
    std::string display() const;
    bool operator==(const ResponseJson&) const = default;
};

// A plugin.toml could not be read, or breaks the role rules.
struct Manifest {
    std::string message;
    std::string display() const;
    bool operator==(const Manifest&) const = default;
};

// A post-pitch answer of another length than the curve it was given.
struct PostPitchLength {
    std::size_t result = 0;
    std::size_t context = 0;
    std::string display() const;
    bool operator==(const PostPitchLength&) const = default;
};

// A post-pitch answer holding NaN or an infinity.
struct PostPitchNonFinite {
    std::size_t frame = 0;
    std::string display() const;
    bool operator==(const PostPitchNonFinite&) const = default;
};

// A post-pitch answer that voiced a frame a hook promised to leave unvoiced.
struct PostPitchUnvoiced {
    std::size_t frame = 0;
    std::string display() const;
    bool operator==(const PostPitchUnvoiced&) const = default;
};

}  // namespace protocol_error

// The one error type of the plugin protocol, in the order:
//
//   ProtocolMismatch    "plugin protocol mismatch: expected velmora.plugin/v1, got {got}"
//   RequestJson         "plugin request JSON: {}"
//   ResponseJson        "plugin response JSON: {}"
//   Manifest            "plugin.toml: {}"
//   PostPitchLength     "post-pitch result length {} does not match context length {}"
//   PostPitchNonFinite  "post-pitch result contains a non-finite sample at frame {}"
//   PostPitchUnvoiced   "post-pitch result violated unvoiced preservation at frame {}"
class PluginProtocolError
    : public base::ErrorVariant<protocol_error::ProtocolMismatch, protocol_error::RequestJson,
                                protocol_error::ResponseJson, protocol_error::Manifest,
                                protocol_error::PostPitchLength, protocol_error::PostPitchNonFinite,
                                protocol_error::PostPitchUnvoiced> {
  public:
    using ProtocolMismatch = protocol_error::ProtocolMismatch;
    using RequestJson = protocol_error::RequestJson;
    using ResponseJson = protocol_error::ResponseJson;
    using Manifest = protocol_error::Manifest;
    using PostPitchLength = protocol_error::PostPitchLength;
    using PostPitchNonFinite = protocol_error::PostPitchNonFinite;
    using PostPitchUnvoiced = protocol_error::PostPitchUnvoiced;

    using ErrorVariant::ErrorVariant;
};

}  // namespace velmora::plugin
