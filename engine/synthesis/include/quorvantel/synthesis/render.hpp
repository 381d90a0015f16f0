#pragma once

#include <vector>

#include "quorvantel/score/score.hpp"

namespace quorvantel::synthesis {

// The result of one whole-song render: the timed score and its three tracks,
// which all cover the same number of 10 ms frames.
struct Render {
    score::Score score;           // the timed score
    std::vector<float> f0;        // Hz per frame, 0 where unvoiced
    std::vector<float> mel;       // 100 values per frame, frame after frame
    std::vector<float> waveform;  // 480 mono 48 kHz samples per frame

    bool operator==(const Render&) const = default;
};

}  // namespace quorvantel::synthesis
