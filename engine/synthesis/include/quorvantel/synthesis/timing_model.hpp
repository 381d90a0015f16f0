#pragma once

// The timing model of one voice and the one timing loop: t.bin over every
// sung phrase, then the song-wide correction of the label boundaries. The
// stand-alone timing model and the studio's timing stage run the loop plainly;
// the command-line render's timing phase (timing.hpp) runs it in its render
// style.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "quorvantel/error/error.hpp"
#include "quorvantel/onnx/load_options.hpp"
#include "quorvantel/onnx/model_set.hpp"
#include "quorvantel/onnx/session.hpp"
#include "quorvantel/onnx/tensors.hpp"
#include "quorvantel/onnx/voice.hpp"
#include "quorvantel/progress/observer.hpp"
#include "quorvantel/score/frames.hpp"
#include "quorvantel/score/score.hpp"
#include "quorvantel/synthesis/phrase_error.hpp"
#include "quorvantel/synthesis/phrase_frames.hpp"
#include "quorvantel/synthesis/phrase_inference.hpp"
#include "quorvantel/synthesis/timing_inputs.hpp"
#include "velmora/base/log.hpp"

namespace quorvantel::synthesis {

inline constexpr std::string_view kSynthesisLogTarget = "quorvantel::synthesis";

// One run of t.bin on a phrase's inputs, inside the caller's span. The
// inputs are checked before "ONNX inference started": the dimension, then
// matching non-empty arrays, then their values. The output must be finite
// and [1, N] with N >= P.
std::expected<TimingOutput, error::Error> run_timing(const onnx::Session& session,
                                                     const TimingInputs& inputs);

// The timing model's corrections for one phrase's labels from a model set.
// The inputs are built first; a set without a timing model then answers
// TimingModelUnavailable.
std::expected<std::vector<float>, error::Error> infer_timing(const onnx::ModelSet& models,
                                                             std::span<const score::Label> labels);

// A model set as the render's timing model.
struct ModelSetTiming {
    const onnx::ModelSet& models;

    std::expected<std::vector<float>, error::Error> infer_timing(
        std::span<const score::Label> labels) const {
        return synthesis::infer_timing(models, labels);
    }
    bool has_timing_model() const { return models.has_timing_model(); }
};

// L zeros, or InvalidTiming naming the count when the memory is refused.
std::expected<std::vector<float>, error::Error> zeroed_corrections(std::size_t labels);

// How a caller of the timing loop has its phrases logged and its failures
// told.
enum class TimingLoopStyle {
    // Failures as they are; a wrong correction count's actual text is the
    // bare count. Nothing is logged.
    Plain,
    // The command-line render's: every phrase inside the span
    // "timing.phrase" with its two events, non-finite corrections refused,
    // every phrase failure wrapped as PhraseRender with the phrase's index in
    // the whole list and its label range, and "timing corrections applied" at
    // the end.
    Render,
};

// The timed score: the model's corrections of every sung phrase (phrases
// without frames included), each reported to the observer as a Timing metric
// (unless the session's run memo answered its run) before its correction
// count is checked, then the corrections applied
// song-wide (a failure there is TimingApplication). No progress is reported
// and the cancellation flag is not read. Nothing is returned on any failure.
template <PhraseInference M, progress::RenderObserver O>
std::expected<score::Score, error::Error> time_score(M& model, const score::Score& score,
                                                     O& observer, TimingLoopStyle style) {
    namespace vb = velmora::base;
    const bool render = style == TimingLoopStyle::Render;
    auto corrections = zeroed_corrections(score.labels.size());
    if (!corrections) {
        return std::unexpected(std::move(corrections.error()));
    }
    auto geometry = score::frame_geometry(score.labels);
    if (!geometry) {
        return std::unexpected(std::move(geometry.error()));
    }
    const std::span<const score::Label> labels(score.labels);
    auto walked = walk_sung_phrases(
        score.phrases, *geometry,
        PhraseWalk{.phase = progress::RenderPhase::Timing,
                   .reports_progress = false,
                   .runs_frameless = true},
        observer,
        [&](std::size_t index, const score::InferencePhrase& phrase,
            score::FrameRange frames) -> std::expected<void, error::Error> {
            const std::size_t count = phrase.end - phrase.start;
            std::optional<vb::EnteredLogSpan> span;
            if (render) {
                span.emplace(vb::LogSpan{"timing.phrase",
                                         {{"phrase_index", index},
                                          {"label_start", phrase.start},
                                          {"label_end", phrase.end},
                                          {"phonemes", count}}});
                vb::log_event(vb::LogLevel::Info, kSynthesisLogTarget,
                              "timing phrase inference started", {});
            }
            auto fail = [&](error::Error source) {
                return std::unexpected(
                    render ? phrase_error(index, phrase.start, phrase.end, std::move(source))
                           : std::move(source));
            };
            const std::uint64_t answered = onnx::memo_answers_on_this_thread();
            const auto started = std::chrono::steady_clock::now();
            auto values = model.infer_timing(labels.subspan(phrase.start, count));
            if (!values) {
                return fail(std::move(values.error()));
            }
            if (onnx::memo_answers_on_this_thread() == answered) {
                observer.inference_metric(progress::PhraseInferenceMetric{
                    progress::elapsed_between(started, std::chrono::steady_clock::now()),
                    score.note_count(phrase), frames.size(), count, progress::RenderPhase::Timing});
            }
            if (values->size() != count) {
                return fail(error::OutputShape{
                    "timing", std::to_string(count) + " corrections",
                    std::to_string(values->size()) + (render ? " corrections" : "")});
            }
            if (render && !std::all_of(values->begin(), values->end(),
                                       [](float v) { return std::isfinite(v); })) {
                return fail(error::NonFiniteOutput{"timing"});
            }
            std::copy(values->begin(), values->end(),
                      corrections->begin() + static_cast<std::ptrdiff_t>(phrase.start));
            if (render) {
                vb::log_event(vb::LogLevel::Info, kSynthesisLogTarget,
                              "timing phrase inference completed", {{"corrections", count}});
            }
            return {};
        });
    if (!walked) {
        return std::unexpected(std::move(walked.error()));
    }
    auto timed = score.apply_timing_corrections(*corrections);
    if (!timed) {
        return std::unexpected(error::Error(error::TimingApplication{std::move(timed.error())}));
    }
    if (render) {
        vb::log_event(vb::LogLevel::Info, kSynthesisLogTarget, "timing corrections applied",
                      {{"labels", timed->labels.size()}});
    }
    return timed;
}

// A loaded timing session with the singer range it is fed with.
struct TimingModel {
    onnx::Session session;
    onnx::SingerRange singer_range;

    // The timing model alone: the folder's singer range, the runtime step,
    // the folder's own t.bin (never an OpenVINO copy) with the timing
    // provider, then its contract. The first failure is returned.
    static std::expected<TimingModel, error::Error> load(const std::filesystem::path& folder,
                                                         const onnx::LoadOptions& options);

    // One phrase's corrections: its inputs with this model's singer range,
    // then one run.
    std::expected<std::vector<float>, error::Error> infer_timing(
        std::span<const score::Label> labels) const;

    // The timed score by the plain timing loop, reporting one metric per
    // sung phrase to the observer.
    template <progress::RenderObserver O>
    std::expected<score::Score, error::Error> infer_with_observer(const score::Score& score,
                                                                  O& observer) const {
        return time_score(*this, score, observer, TimingLoopStyle::Plain);
    }

    std::expected<score::Score, error::Error> infer(const score::Score& score) const {
        progress::NoopObserver observer;
        return infer_with_observer(score, observer);
    }
};

}  // namespace quorvantel::synthesis
