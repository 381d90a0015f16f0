#pragma once

// Score timing with a stand-alone timing model: t.bin over every sung phrase,
// then the song-wide correction of the label boundaries. The studio's timing
// stage runs the same loop with its own observer.

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "quorvantel/error/error.hpp"
#include "quorvantel/onnx/model_set.hpp"
#include "quorvantel/onnx/session.hpp"
#include "quorvantel/onnx/timing.hpp"
#include "quorvantel/onnx/voice.hpp"
#include "quorvantel/progress/observer.hpp"
#include "quorvantel/score/frames.hpp"
#include "quorvantel/score/score.hpp"

namespace quorvantel::onnx {

// A loaded timing session with the singer range it is fed with.
struct TimingModel {
    Session session;
    SingerRange singer_range;

    // The timing model alone: the folder's singer range, the runtime step,
    // the folder's own t.bin (never an OpenVINO copy) with the timing
    // provider, then its contract. The first failure is returned.
    static std::expected<TimingModel, error::Error> load(const std::filesystem::path& folder,
                                                         const LoadOptions& options);

    // The timed score: one t.bin run per sung phrase, each reported to the
    // observer as a Timing metric before its correction count is checked,
    // then the corrections applied song-wide (a failure there is
    // TimingApplication). Nothing is returned on any failure.
    template <progress::RenderObserver O>
    std::expected<score::Score, error::Error> infer_with_observer(const score::Score& score,
                                                                  O& observer) const;

    std::expected<score::Score, error::Error> infer(const score::Score& score) const {
        progress::NoopObserver observer;
        return infer_with_observer(score, observer);
    }
};

template <progress::RenderObserver O>
std::expected<score::Score, error::Error> TimingModel::infer_with_observer(
    const score::Score& score, O& observer) const {
    std::vector<float> corrections(score.labels.size(), 0.0f);
    auto geometry = score::frame_geometry(score.labels);
    if (!geometry) {
        return std::unexpected(std::move(geometry.error()));
    }
    const std::span<const score::Label> labels(score.labels);
    for (const score::InferencePhrase& phrase : score.phrases) {
        if (!phrase.voiced) {
            continue;
        }
        const std::size_t count = phrase.end - phrase.start;
        auto inputs = timing_inputs(labels.subspan(phrase.start, count), singer_range.bottom_key,
                                    singer_range.top_key);
        if (!inputs) {
            return std::unexpected(std::move(inputs.error()));
        }
        const auto started = std::chrono::steady_clock::now();
        auto output = ModelSet::run_timing(session, *inputs);
        if (!output) {
            return std::unexpected(std::move(output.error()));
        }
        observer.inference_metric(progress::PhraseInferenceMetric{
            progress::elapsed_between(started, std::chrono::steady_clock::now()),
            score.note_count(phrase), score::phrase_frame_range(*geometry, phrase).size(), count,
            progress::RenderPhase::Timing});
        if (output->corrections.size() != count) {
            return std::unexpected(
                error::Error(error::OutputShape{"timing", std::to_string(count) + " corrections",
                                                std::to_string(output->corrections.size())}));
        }
        std::copy(output->corrections.begin(), output->corrections.end(),
                  corrections.begin() + static_cast<std::ptrdiff_t>(phrase.start));
    }
    auto timed = score.apply_timing_corrections(corrections);
    if (!timed) {
        return std::unexpected(error::Error(error::TimingApplication{std::move(timed.error())}));
    }
    return timed;
}

}  // namespace quorvantel::onnx
