#pragma once

// Helpers shared by the project store's sources.

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

#include "velmora/base/try.hpp"
#include "velmora/store/error.hpp"

namespace velmora::store::detail {

// Decimal digits with one optional leading "+", at most `max`; anything else
// (an empty text included) is absent.
std::optional<std::uint64_t> parse_unsigned_decimal(std::string_view text, std::uint64_t max);

}  // namespace velmora::store::detail
