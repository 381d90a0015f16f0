#pragma once

// The pieces of the stage chain that stand alone: the observation logged for
// every rendered stem, and the mix list with the key of the project's mix.
// The stages themselves are StudioEngine's (engine.hpp).

#include <cstdint>
#include <span>
#include <string>
#include <utility>

#include "velmora/track/definition.hpp"

namespace quorvantel::studio {

// What a stem's samples look like before they are stored.
struct WaveformObservation {
    double rms = 0.0;                           // summed in double; 0 for no samples
    std::uint64_t clipped_samples = 0;          // |x| > 1.0
    std::uint64_t near_full_scale_samples = 0;  // |x| >= 0.98
    float peak = 0.0F;                          // largest |x|, NaN ignored; 0 for no samples

    bool operator==(const WaveformObservation&) const = default;
};

WaveformObservation waveform_observation(std::span<const float> samples);

// One vocal track of the mix, with the settings of its definition that the
// mix reads.
struct MixEntry {
    std::string track_id;
    float gain = 1.0F;
    float pan = 0.0F;
    bool mute = false;
    bool solo = false;
    std::string stem_audio_id;
    std::string stem_key;

    static MixEntry of(std::string track_id, const velmora::track::VocalTrackDefinition& definition,
                       std::string stem_audio_id, std::string stem_key) {
        return {std::move(track_id), definition.gain,          definition.pan,     definition.mute,
                definition.solo,     std::move(stem_audio_id), std::move(stem_key)};
    }
};

// hash_parts of "mix" and, per entry in order, its track id, stem key, gain
// and pan (mix-key float text: "1", "0.75", "-0", "NaN", "inf") and "true" or
// "false" for mute and solo. Muted tracks count too.
std::string mix_key(std::span<const MixEntry> entries);

}  // namespace quorvantel::studio
