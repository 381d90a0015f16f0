#pragma once

#include <string>
#include <string_view>

namespace velmora::plugin {

// The plugin protocol's tag, carried by manifests, requests and answers.
inline constexpr std::string_view protocol_tag = "velmora.plugin/v1";

// A new text holding the protocol tag.
inline std::string default_protocol() {
    return std::string(protocol_tag);
}

}  // namespace velmora::plugin
