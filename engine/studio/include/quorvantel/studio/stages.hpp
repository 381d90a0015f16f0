#pragma once

// The pieces of the stage chain that stand alone: the reads of stored timing
// and F0 artifacts the stages check before use, the observation logged for
// every rendered stem, and the mix list with the key of the project's mix.
// The stages themselves are StageChain's (stage_chain.hpp).

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "quorvantel/score/score.hpp"
#include "quorvantel/studio/failure.hpp"
#include "velmora/store/project_store.hpp"
#include "velmora/studio/records.hpp"
#include "velmora/track/definition.hpp"

namespace quorvantel::studio {

// The label score with the boundaries of a stored timing artifact.
std::expected<score::Score, StudioFailure> cached_timed_score(
    const velmora::store::ProjectStore& store, std::string_view timing_artifact_id,
    const score::Score& label_score);

// The values of a stored F0 artifact of the track and stage (PredictedF0 or
// SelectedF0) that cover all `frames` frames with finite, non-negative values.
std::expected<std::vector<float>, StudioFailure> complete_f0_artifact(
    const velmora::store::ProjectStore& store, std::string_view track_id,
    std::string_view artifact_id, velmora::studio::Stage stage, std::uint64_t frames);

// S, the selected-F0 key the mel, stem and mix keys are built on.
std::expected<std::string, StudioFailure> selected_f0_source_key(
    const velmora::store::ProjectStore& store, std::string_view track_id,
    const velmora::track::VocalTrackDefinition& definition, std::string_view fingerprint,
    std::uint64_t frames);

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
