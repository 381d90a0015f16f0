#pragma once

// The number forms of MusicXML attribute values.

#include <cstdint>
#include <optional>
#include <string_view>

namespace velmora::im_export::musicxml {

// An unsigned 32-bit decimal with an optional leading "+", nothing around it:
// no sign alone, no white space, nothing too large.
std::optional<std::uint32_t> parse_u32(std::string_view text);

// A `sound` tempo: a decimal floating-point number with an optional sign,
// fraction and exponent, no surrounding white space, finite and above 0.
std::optional<double> parse_tempo(std::string_view text);

}  // namespace velmora::im_export::musicxml
