#include "velmora/playback/peak_meters.hpp"

#include <bit>
#include <limits>

namespace velmora::playback {

void PeakMeters::raise(std::size_t slot, float value) {
    // Rejects NaN, ±inf, -0 and negatives: only they could break the
    // bit-pattern order or pin a meter.
    if (!(value > 0.0f && value <= std::numeric_limits<float>::max())) {
        return;
    }
    const std::uint32_t bits = std::bit_cast<std::uint32_t>(value);
    std::atomic<std::uint32_t>& cell = slots_[slot];
    std::uint32_t current = cell.load(std::memory_order_relaxed);
    while (current < bits &&
           !cell.compare_exchange_weak(current, bits, std::memory_order_relaxed)) {
    }
}

float PeakMeters::take(std::size_t slot) {
    return std::bit_cast<float>(slots_[slot].exchange(0, std::memory_order_relaxed));
}

}  // namespace velmora::playback
