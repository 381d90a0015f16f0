#pragma once

#include <concepts>
#include <expected>
#include <span>
#include <vector>

#include "quorvantel/error/error.hpp"
#include "quorvantel/score/label.hpp"

namespace quorvantel::synthesis {

// What the render's timing phase needs of a model: the timing model's
// start-time corrections, in seconds, one per label of one phrase. A model set
// (ModelSetTiming) loaded without a timing model answers
// TimingModelUnavailable.
template <class M>
concept PhraseInference = requires(M& model, std::span<const score::Label> labels) {
    { model.infer_timing(labels) } -> std::same_as<std::expected<std::vector<float>, error::Error>>;
};

}  // namespace quorvantel::synthesis
