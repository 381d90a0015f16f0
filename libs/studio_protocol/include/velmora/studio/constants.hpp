#pragma once

#include <cstdint>
#include <string_view>

namespace velmora::studio {

// The engine's version text. The handshake compares it byte for byte with the
// editor's, and the stage keys, provenance records and section identities all
// contain it. It is the product version set once in the top-level build
// (velmora_base publishes it as VELMORA_VERSION_TEXT).
inline constexpr std::string_view engine_version = VELMORA_VERSION_TEXT;

// The tag every studio message carries. It is written, never compared.
inline constexpr std::string_view protocol_tag = "quorvantel.studio/v1";

// Largest payload of one frame, inclusive, on both the reading and the writing side.
inline constexpr std::uint32_t max_frame_length = 16 * 1024 * 1024;

}  // namespace velmora::studio
