#pragma once

// The render's timing phase: the timing model over every sung phrase, each
// phrase's failure wrapped with its place, then one song-wide correction of
// the label boundaries.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <new>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "quorvantel/error/error.hpp"
#include "quorvantel/progress/observer.hpp"
#include "quorvantel/score/frames.hpp"
#include "quorvantel/score/score.hpp"
#include "quorvantel/synthesis/phrase_error.hpp"
#include "quorvantel/synthesis/phrase_inference.hpp"
#include "velmora/base/log.hpp"

namespace quorvantel::synthesis {

inline constexpr std::string_view kSynthesisLogTarget = "quorvantel::synthesis";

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

// L zeros, or InvalidTiming naming the count when the memory is refused.
std::expected<std::vector<float>, error::Error> zeroed_corrections(std::size_t labels);

// The timed score of the render. Without the skip flag a model without
// timing fails with TimingModelUnavailable before anything else; with it the
// score is copied unchanged. Otherwise every sung phrase runs inside the span
// "timing.phrase"; a failing phrase, a wrong number of corrections or a
// non-finite one is PhraseRender with the phrase's index in the whole list
// and its label range. The corrections are applied in one step
// (TimingApplication on failure).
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
    auto corrections = zeroed_corrections(score.labels.size());
    if (!corrections) {
        return std::unexpected(std::move(corrections.error()));
    }
    auto geometry = score::frame_geometry(score.labels);
    if (!geometry) {
        return std::unexpected(std::move(geometry.error()));
    }
    const std::span<const score::Label> labels(score.labels);
    for (std::size_t i = 0; i < score.phrases.size(); ++i) {
        const score::InferencePhrase& phrase = score.phrases[i];
        if (!phrase.voiced) {
            continue;
        }
        const std::size_t count = phrase.end - phrase.start;
        const vb::EnteredLogSpan span("timing.phrase", {{"phrase_index", i},
                                                        {"label_start", phrase.start},
                                                        {"label_end", phrase.end},
                                                        {"phonemes", count}});
        vb::log_event(vb::LogLevel::Info, kSynthesisLogTarget, "timing phrase inference started",
                      {});
        auto fail = [&](error::Error source) {
            return std::unexpected(phrase_error(i, phrase.start, phrase.end, std::move(source)));
        };
        const auto started = std::chrono::steady_clock::now();
        auto values = model.infer_timing(labels.subspan(phrase.start, count));
        if (!values) {
            return fail(std::move(values.error()));
        }
        observer.inference_metric(progress::PhraseInferenceMetric{
            progress::elapsed_between(started, std::chrono::steady_clock::now()),
            score.note_count(phrase), score::phrase_frame_range(*geometry, phrase).size(), count,
            progress::RenderPhase::Timing});
        if (values->size() != count) {
            return fail(error::OutputShape{"timing", std::to_string(count) + " corrections",
                                           std::to_string(values->size()) + " corrections"});
        }
        if (!std::all_of(values->begin(), values->end(),
                         [](float v) { return std::isfinite(v); })) {
            return fail(error::NonFiniteOutput{"timing"});
        }
        std::copy(values->begin(), values->end(),
                  corrections->begin() + static_cast<std::ptrdiff_t>(phrase.start));
        vb::log_event(vb::LogLevel::Info, kSynthesisLogTarget, "timing phrase inference completed",
                      {{"corrections", count}});
    }
    auto timed = score.apply_timing_corrections(*corrections);
    if (!timed) {
        return std::unexpected(error::Error(error::TimingApplication{std::move(timed.error())}));
    }
    vb::log_event(vb::LogLevel::Info, kSynthesisLogTarget, "timing corrections applied",
                  {{"labels", timed->labels.size()}});
    return timed;
}

}  // namespace quorvantel::synthesis
