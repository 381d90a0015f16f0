#pragma once

// Helpers shared by the project store's sources.

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

#include "velmora/base/decimal.hpp"
#include "velmora/base/finite.hpp"
#include "velmora/base/try.hpp"
#include "velmora/store/error.hpp"

namespace velmora::store::detail {

using base::all_finite;

// The base reader of unsigned decimals.
using base::parse_unsigned_decimal;

}  // namespace velmora::store::detail
