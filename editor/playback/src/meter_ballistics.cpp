/*
 * Turns the peaks collected in PeakMeters into readings that jump up at once and fall
 * exponentially. Each tick takes a slot's peak, which empties it, and shows it if it exceeds the
 * reading; otherwise the reading decays and snaps to 0 below kFloor. Without meters, readings only
 * decay.
 */
#include "velmora/playback/meter_ballistics.hpp"

#include <algorithm>
#include <cmath>

namespace velmora::playback {

namespace {

constexpr double kFirstTickSeconds = 1.0 / 60.0;
constexpr double kMinTickSeconds = 1.0 / 240.0;
constexpr double kMaxTickSeconds = 0.1;
constexpr float kFloor = 1e-5f;
constexpr float kVisible = 1e-4f;

float decayed(float reading, float decay) {
    const float value = reading * decay;
    return value < kFloor ? 0.0f : value;
}

float advanced(float reading, float decay, PeakMeters* meters, std::size_t slot) {
    if (meters != nullptr) {
        const float taken = meters->take(slot);
        if (taken > reading) {
            return taken;
        }
    }
    return decayed(reading, decay);
}

}  // namespace

void MeterBallistics::tick(PeakMeters* meters, Clock::time_point now) {
    double dt = kFirstTickSeconds;
    if (last_tick) {
        dt = std::chrono::duration<double>(now - *last_tick).count();
    }
    last_tick = now;
    // Bounds the fall per tick after a stall or a burst of ticks: 1/60 s keeps exp(-0.2), about
    // 82%, and the 0.1 s limit about 30%.
    dt = std::clamp(dt, kMinTickSeconds, kMaxTickSeconds);
    const auto decay = static_cast<float>(std::exp(-12.0 * dt));
    for (std::size_t k = 0; k < voices.size(); ++k) {
        voices[k] = advanced(voices[k], decay, meters, k);
    }
    master = advanced(master, decay, meters, PeakMeters::kMaster);
}

bool MeterBallistics::needs_repaint() const {
    return master > kVisible ||
           std::any_of(voices.begin(), voices.end(), [](float v) { return v > kVisible; });
}

}  // namespace velmora::playback
