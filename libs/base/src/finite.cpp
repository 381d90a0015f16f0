/*
 * Tells whether a float array is free of infinities and NaNs, testing whole blocks first and then
 * the tail; an empty span gives true.
 */
#include "velmora/base/finite.hpp"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>

namespace velmora::base {

bool all_finite(std::span<const float> values) {
    constexpr std::uint32_t kExponent = 0x7F800000;
    constexpr std::size_t kBlock = 1024;
    // Infinity and NaN alone have all exponent bits set; 1.0f gives 0x3F800000 here and passes.
    const auto special = [](float value) {
        return (std::bit_cast<std::uint32_t>(value) & kExponent) == kExponent;
    };
    const float* data = values.data();
    // For 2500 values this is 2048, leaving 452 for the tail.
    const std::size_t whole = values.size() / kBlock * kBlock;
    for (std::size_t at = 0; at < whole; at += kBlock) {
        std::uint32_t found = 0;
        for (std::size_t i = 0; i < kBlock; ++i) {
            found |= static_cast<std::uint32_t>(special(data[at + i]));
        }
        if (found != 0) {
            return false;
        }
    }
    return std::ranges::none_of(values.subspan(whole), special);
}

}  // namespace velmora::base
