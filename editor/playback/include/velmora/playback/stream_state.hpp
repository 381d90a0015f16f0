#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <utility>

#include "velmora/playback/playback_shared.hpp"

namespace velmora::playback {

// The audio callback's own state: it renders each buffer the device asks for
// from the shared track set, mix and position. Every render reads `playing`,
// takes the audio and meter snapshots and reads the position s and the end e;
// mixes the frames from s on; smooths a start (from silence), a stop (to
// silence) and a jump (a position other than the one it stored last, or none
// stored: from the last frame) with a 128-frame ramp; raises the master peak
// while playing; writes left to channel 0, right to channel 1 and silence to
// further channels (a one-channel device gets the left side); and, while
// playing, advances the position by min(n, e − s) frames by compare-and-swap,
// so that a jump made meanwhile by another thread stands.
//
// A buffer holds channels × n samples; samples past the last whole frame are
// written as silence. Rendering never locks, allocates, frees, waits or logs.
class StreamState {
  public:
    static constexpr std::uint64_t kRampFrames = 128;

    // `channels` is the device's output channel count (0 counts as 1).
    StreamState(std::shared_ptr<PlaybackShared> shared, std::uint16_t channels);

    // Non-finite values are written as 0.
    void render_f32(std::span<float> out) noexcept;
    // x × 32768 clamped to [−32768, 32767] and truncated toward zero; NaN
    // gives 0, ±inf the limits.
    void render_i16(std::span<std::int16_t> out) noexcept;
    // The signed value + 32768.
    void render_u16(std::span<std::uint16_t> out) noexcept;

    // The position this state stored after its last buffer, if it stands.
    std::optional<std::uint64_t> last_position() const { return last_position_; }

  private:
    static constexpr std::size_t kBlockFrames = 256;

    template <class Sample, class Convert>
    void render(std::span<Sample> out, Convert convert) noexcept;

    std::shared_ptr<PlaybackShared> shared_;
    std::uint16_t channels_;
    std::optional<std::uint64_t> last_position_;
    std::uint64_t ramp_remaining_ = 0;
    std::pair<float, float> ramp_from_{0.0f, 0.0f};
    std::pair<float, float> last_output_{0.0f, 0.0f};
    bool was_playing_ = false;
    std::array<float, 2 * kBlockFrames> mix_{};
};

}  // namespace velmora::playback
