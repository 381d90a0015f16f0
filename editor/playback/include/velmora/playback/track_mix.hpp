#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace velmora::playback {

// The mix of one track: linear gains with the pan already applied.
struct TrackMix {
    std::string id;  // the TrackBuffer id it applies to
    float gain_left = 1.0f;
    float gain_right = 1.0f;
    bool muted = false;
    bool solo = false;

    friend bool operator==(const TrackMix&, const TrackMix&) = default;
};

// The mix of a whole track set, shared and never changed once made.
struct MixParams {
    std::shared_ptr<const std::vector<TrackMix>> tracks;

    friend bool operator==(const MixParams&, const MixParams&) = default;
};

// The stored mix's constant-power pan law, (left, right) gains for a gain and
// a pan in [-1, 1] (clamped), so that playback and the mixed file agree bit
// for bit. A pan that is not finite counts as 0 (centre); a gain that is not
// finite gives (0, 0), so a corrupt value is heard as silence rather than
// turning the whole mix into NaN.
std::pair<float, float> pan_gains(float gain, float pan);

}  // namespace velmora::playback
