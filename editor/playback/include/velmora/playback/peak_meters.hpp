#pragma once

#include <array>
#include <atomic>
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

    // max(|left|, |right|), a NaN side ignored (both NaN give 0).
    static float frame_peak(float left, float right);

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
