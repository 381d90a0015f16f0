/*
 * Makes observations for the tests from a condition, a trial number and a track, deriving the seed
 * from the trial.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "quorvantel/study/pitch_study.hpp"

namespace quorvantel::study::testing_support {

// An observation as a study with seed base 7 makes it.
inline PitchObservation observation(StudyRandomness randomness, StudyTiming timing,
                                    std::uint64_t trial, std::vector<float> f0) {
    // Default observations carry no seed; seeded trial 12 gets 7 + 12 = 19, as the table test
    // expects.
    return {.seed = randomness == StudyRandomness::Seeded
                        ? std::optional<std::uint32_t>(static_cast<std::uint32_t>(7 + trial))
                        : std::nullopt,
            .f0 = std::move(f0),
            .trial = trial,
            .timing = timing,
            .randomness = randomness};
}

}  // namespace quorvantel::study::testing_support
