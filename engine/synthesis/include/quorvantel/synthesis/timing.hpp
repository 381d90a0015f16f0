#pragma once

// The render's timing phase: the timing loop in its render style over every
// sung phrase, after the checks of the render's timing model and its
// skip-timing flag.

#include <concepts>
#include <expected>

#include "quorvantel/error/error.hpp"
#include "quorvantel/onnx/model_set.hpp"
#include "quorvantel/progress/observer.hpp"
#include "quorvantel/score/score.hpp"
#include "quorvantel/synthesis/phrase_inference.hpp"
#include "quorvantel/synthesis/timing_model.hpp"
#include "velmora/base/log.hpp"

namespace quorvantel::synthesis {

// Whether the model can run timing at all. A model that may lack its timing
// model says so through has_timing_model(); any other model can.
template <PhraseInference M>
bool timing_model_available(const M& model) {
    if constexpr (requires {
                      { model.has_timing_model() } -> std::convertible_to<bool>;
                  }) {
        return model.has_timing_model();
    } else {
        return true;
    }
}

// The timed score of the render. Without the skip flag a model without
// timing fails with TimingModelUnavailable before anything else; with it the
// score is copied unchanged. Otherwise the timing loop runs in its render
// style (time_score): every sung phrase inside the span "timing.phrase"; a
// failing phrase, a wrong number of corrections or a non-finite one is
// PhraseRender with the phrase's index in the whole list and its label
// range. The corrections are applied in one step (TimingApplication on
// failure).
template <PhraseInference M, progress::RenderObserver O>
std::expected<score::Score, error::Error> resolve_timing_with_observer(M& model,
                                                                       const score::Score& score,
                                                                       bool skip_timing,
                                                                       O& observer) {
    namespace vb = velmora::base;
    if (!skip_timing && !timing_model_available(model)) {
        return std::unexpected(error::Error(error::TimingModelUnavailable{}));
    }
    if (skip_timing) {
        vb::log_event(vb::LogLevel::Info, kSynthesisLogTarget, "using score timing; t.bin skipped",
                      {});
        return score;
    }
    return time_score(model, score, observer, TimingLoopStyle::Render);
}

// The same with a model set as the timing model.
template <progress::RenderObserver O>
std::expected<score::Score, error::Error> resolve_timing_with_observer(const onnx::ModelSet& models,
                                                                       const score::Score& score,
                                                                       bool skip_timing,
                                                                       O& observer) {
    const ModelSetTiming timing{models};
    return resolve_timing_with_observer(timing, score, skip_timing, observer);
}

}  // namespace quorvantel::synthesis
