#pragma once

#include <array>
#include <chrono>
#include <optional>

#include "velmora/playback/peak_meters.hpp"

namespace velmora::playback {

// The meter readings the UI draws: raw peaks taken once per UI frame, held
// when they rise and falling exponentially otherwise. UI thread only.
struct MeterBallistics {
    using Clock = std::chrono::steady_clock;

    std::optional<Clock::time_point> last_tick;
    std::array<float, PeakMeters::kVoices> voices{};  // voice channel k + 1 at k
    float master = 0.0f;

    // Advances the readings to `now`. dt is the time since the last tick (1/60
    // s on the first), clamped to [1/240, 0.1] s; readings decay by
    // exp(−12 × dt). With meters, each slot's peak is taken: one above the
    // reading replaces it, else the reading decays. Without meters (no
    // player) every reading decays. A decayed reading below 1e-5 becomes 0.
    void tick(PeakMeters* meters, Clock::time_point now);

    // True while any reading exceeds 1e-4.
    bool needs_repaint() const;

    friend bool operator==(const MeterBallistics&, const MeterBallistics&) = default;
};

}  // namespace velmora::playback
