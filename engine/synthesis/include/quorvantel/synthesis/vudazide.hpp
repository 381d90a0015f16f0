#pragma once

// The command-line render pipeline over one loaded voice model. Its loops are
// the studio's loops compiled for NoopObserver: nothing is reported and
// nothing cancels.

#include <expected>
#include <span>

#include "quorvantel/error/error.hpp"
#include "quorvantel/onnx/model_set.hpp"
#include "quorvantel/score/label.hpp"
#include "quorvantel/score/score.hpp"
#include "quorvantel/synthesis/mel.hpp"
#include "quorvantel/synthesis/observer.hpp"
#include "quorvantel/synthesis/tracks.hpp"
#include "quorvantel/synthesis/vocoder.hpp"

namespace quorvantel::synthesis {

struct Vudazide {
    onnx::ModelSet models;

    // The mel loop on the set's s.bin and singer range.
    std::expected<MelTrack, error::Error> generate_mel(std::span<const score::Label> untimed,
                                                       const score::Score& timed,
                                                       std::span<const float> f0) const {
        NoopObserver observer;
        return generate_mel_track(models.melspec, models.singer_range, untimed, timed, f0,
                                  observer);
    }

    // The vocoder loop on the set's v.bin.
    std::expected<WaveformTrack, error::Error> generate_waveform(const score::Score& timed,
                                                                 std::span<const float> f0,
                                                                 const MelTrack& mel) const {
        NoopObserver observer;
        return VocoderModel::generate_waveform(models.vocoder, timed, f0, mel, observer);
    }
};

}  // namespace quorvantel::synthesis
