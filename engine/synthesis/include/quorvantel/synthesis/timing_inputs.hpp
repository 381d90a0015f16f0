#pragma once

// The timing model's inputs and output for one phrase.

#include <cstdint>
#include <expected>
#include <span>
#include <vector>

#include "quorvantel/error/error.hpp"
#include "quorvantel/score/label.hpp"

namespace quorvantel::synthesis {

// The four input arrays of t.bin, one entry per label of the phrase, in the
// order the session takes them (the timing contract names the tensors).
struct TimingInputs {
    std::vector<std::int64_t> phone_ids;       // phone index + 1
    std::vector<float> note_hz;                // note frequency in Hz, 0 without a note
    std::vector<float> durations_s;            // duration in seconds
    std::vector<std::int64_t> onset_ordinals;  // onset ordinal

    bool operator==(const TimingInputs&) const = default;
};

// What one run of t.bin gives: the first P values of its output, one
// start-time correction in seconds per label, and the output's width N >= P.
struct TimingOutput {
    std::vector<float> corrections;
    std::uint64_t width = 0;

    bool operator==(const TimingOutput&) const = default;
};

// The timing inputs of a phrase's labels with the singer range; fails only
// when a label's duration overflows.
std::expected<TimingInputs, error::Error> timing_inputs(std::span<const score::Label> labels,
                                                        std::uint8_t bottom_key,
                                                        std::uint8_t top_key);

// The conditioning the timing, pitch and mel models accept: every phone id
// in 1..40, every onset ordinal in 0..7, every note frequency finite and not
// negative (-0.0 passes), every duration finite and above 0.
bool conditioning_valid(std::span<const std::int64_t> ids, std::span<const std::int64_t> ordinals,
                        std::span<const float> note_hz, std::span<const float> durations);

}  // namespace quorvantel::synthesis
