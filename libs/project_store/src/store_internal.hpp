#pragma once

// Helpers shared by the project store's sources.

#include <bit>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>

#include "velmora/base/decimal.hpp"
#include "velmora/base/try.hpp"
#include "velmora/store/error.hpp"

namespace velmora::store::detail {

// Whether no value has every exponent bit set (a NaN or an infinity). The
// bits are tested in blocks of a fixed length, which the compiler turns into
// vector instructions, and the answer is looked at once per block.
inline bool all_finite(std::span<const float> values) {
    constexpr std::uint32_t kExponent = 0x7F800000;
    constexpr std::size_t kBlock = 64;
    const auto non_finite = [](float value) {
        return static_cast<std::uint32_t>((std::bit_cast<std::uint32_t>(value) & kExponent) ==
                                          kExponent);
    };
    const std::size_t whole = values.size() / kBlock * kBlock;
    for (std::size_t i = 0; i < whole; i += kBlock) {
        std::uint32_t bad = 0;
        for (std::size_t j = 0; j < kBlock; ++j) {
            bad |= non_finite(values[i + j]);
        }
        if (bad != 0) {
            return false;
        }
    }
    for (std::size_t i = whole; i < values.size(); ++i) {
        if (non_finite(values[i]) != 0) {
            return false;
        }
    }
    return true;
}

// The base reader of unsigned decimals.
using base::parse_unsigned_decimal;

}  // namespace velmora::store::detail
