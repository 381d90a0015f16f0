/*
 * Turns a non-finite gain into silence and a non-finite pan into 0 before the store computes the
 * gains.
 */
#include "velmora/playback/track_mix.hpp"

#include <cmath>

#include "velmora/store/audio.hpp"

namespace velmora::playback {

std::pair<float, float> pan_gains(float gain, float pan) {
    if (!std::isfinite(gain)) {
        return {0.0f, 0.0f};
    }
    return store::pan_gains(gain, std::isfinite(pan) ? pan : 0.0f);
}

}  // namespace velmora::playback
