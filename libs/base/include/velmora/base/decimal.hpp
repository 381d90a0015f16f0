#pragma once

// The one reader of unsigned decimals in stored and system texts.

#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>

namespace velmora::base {

// Decimal digits with one optional leading "+", at most `max`; anything else
// (an empty text or a lone "+" included) is absent.
std::optional<std::uint64_t> parse_unsigned_decimal(
    std::string_view text, std::uint64_t max = std::numeric_limits<std::uint64_t>::max());

}  // namespace velmora::base
