#pragma once

#include <expected>

#include "quorvantel/error/error.hpp"
#include "quorvantel/score/score.hpp"
#include "quorvantel/synthesis/tracks.hpp"

namespace quorvantel::synthesis {

// The result of one whole-song render: the timed score and its three tracks,
// which all cover the same number of 10 ms frames.
struct Render {
    score::Score score;    // the timed score
    TrackValues f0;        // Hz per frame, 0 where unvoiced
    TrackValues mel;       // 100 values per frame, frame after frame
    TrackValues waveform;  // 480 mono 48 kHz samples per frame

    // The render of the stages' results when the F0 track, the mel track and
    // the waveform have one frame count; otherwise InvalidTiming, and
    // everything is dropped.
    static std::expected<Render, error::Error> from_stages(score::Score timed, TrackValues f0,
                                                           MelTrack mel, WaveformTrack waveform);

    bool operator==(const Render&) const = default;
};

}  // namespace quorvantel::synthesis
