#pragma once

#include <array>
#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>

namespace velmora::playback {

// The loudest sample of each voice channel and of the master output since the
// UI last took it. The audio callback raises slots, the UI thread takes them;
// each slot is the bit pattern of a non-negative float in an atomic u32, and
// non-negative floats order like their bits, so a raise is an atomic maximum.
class PeakMeters {
  public:
    static constexpr std::size_t kVoices = 16;
    // Slots 0 to 15 are voice channels 1 to 16; slot 16 is the master.
    static constexpr std::size_t kMaster = kVoices;
    static constexpr std::size_t kSlots = kVoices + 1;

    PeakMeters() = default;
    PeakMeters(const PeakMeters&) = delete;
    PeakMeters& operator=(const PeakMeters&) = delete;

    // The peak one output frame raises a slot to, as the bits of a
    // non-negative float: max(|left|, |right|) with a NaN side ignored (both
    // NaN give 0), and 0 when that is infinite. Branch-free, for the mixing
    // loops; bit order is numeric order.
    static std::uint32_t frame_peak_bits(float left, float right) {
        constexpr std::uint32_t kMagnitude = 0x7fffffffu;
        constexpr std::uint32_t kInfinity = 0x7f800000u;
        std::uint32_t l = std::bit_cast<std::uint32_t>(left) & kMagnitude;
        std::uint32_t r = std::bit_cast<std::uint32_t>(right) & kMagnitude;
        l = l > kInfinity ? 0 : l;  // NaN
        r = r > kInfinity ? 0 : r;
        const std::uint32_t m = l < r ? r : l;
        return m == kInfinity ? 0 : m;
    }
    static float frame_peak(float left, float right) {
        return std::bit_cast<float>(frame_peak_bits(left, right));
    }

    // Raises the slot to `value` when that is above it. Never waits beyond a
    // short compare-and-swap loop; a value that is not finite, or not above
    // 0, changes nothing.
    void raise(std::size_t slot, float value);

    // The slot's peak, leaving 0: each peak is taken exactly once.
    float take(std::size_t slot);

  private:
    std::array<std::atomic<std::uint32_t>, kSlots> slots_{};
};

}  // namespace velmora::playback
