#pragma once

// The pitch model of one voice: p.bin predicts each sung phrase's F0 from
// the untimed and timed labels, placed into one track over the whole timed
// score (0.0, unvoiced, wherever no phrase sings).

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <new>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "quorvantel/error/error.hpp"
#include "quorvantel/hooks/post_pitch_config.hpp"
#include "quorvantel/onnx/inputs.hpp"
#include "quorvantel/onnx/load_options.hpp"
#include "quorvantel/onnx/model_set.hpp"
#include "quorvantel/onnx/session.hpp"
#include "quorvantel/onnx/voice.hpp"
#include "quorvantel/progress/observer.hpp"
#include "quorvantel/score/frames.hpp"
#include "quorvantel/score/score.hpp"

namespace quorvantel::onnx {

namespace detail {

// The timed score's acoustic rows of labels [start, end), when it has rows.
inline std::optional<std::span<const score::AcousticRow>> acoustic_rows(const score::Score& timed,
                                                                        std::size_t start,
                                                                        std::size_t end) {
    if (!timed.structured || timed.structured->acoustic_rows.size() < end) {
        return std::nullopt;
    }
    return std::span<const score::AcousticRow>(timed.structured->acoustic_rows)
        .subspan(start, end - start);
}

inline error::Error label_count_mismatch() {
    return error::InvalidTiming{"score and timed acoustic labels have different lengths"};
}

}  // namespace detail

// The predicted F0 of a timed score: one p.bin run per sung acoustic phrase
// with frames, each reported to the observer as one Pitch metric (no progress
// reports, no cancellation). `labels` are the untimed score's acoustic
// labels. With a focus frame only the phrase that contains it runs; a focus
// frame in no sung phrase fails. The inputs are not validated beforehand:
// what the model cannot take fails in the run.
template <progress::RenderObserver O>
std::expected<std::vector<float>, error::Error> infer_pitch_track(
    const Session& session, std::uint8_t bottom_key, std::uint8_t top_key,
    std::span<const score::Label> labels, const score::Score& timed, O& observer,
    std::optional<std::uint64_t> focus_frame) {
    if (labels.size() != timed.acoustic_labels.size()) {
        return std::unexpected(detail::label_count_mismatch());
    }
    auto geometry = score::frame_geometry(timed.acoustic_labels);
    if (!geometry) {
        return std::unexpected(std::move(geometry.error()));
    }
    std::vector<float> track;
    try {
        track.assign(geometry->frame_count, 0.0f);
    } catch (const std::bad_alloc&) {
        return std::unexpected(error::ArithmeticOverflow{"allocating complete pitch track"});
    }
    const std::span<const score::Label> timed_labels(timed.acoustic_labels);
    bool focused = false;
    for (std::size_t i = 0; i < timed.acoustic_phrases.size(); ++i) {
        const score::InferencePhrase& phrase = timed.acoustic_phrases[i];
        if (!phrase.voiced) {
            continue;
        }
        const auto [start, end] = score::phrase_frame_range(*geometry, phrase);
        if (start >= end) {
            continue;
        }
        if (focus_frame && !(start <= *focus_frame && *focus_frame < end)) {
            continue;
        }
        const std::size_t phones = phrase.end - phrase.start;
        const std::uint64_t frames = end - start;
        const auto untimed = labels.subspan(phrase.start, phones);
        const auto timed_phrase = timed_labels.subspan(phrase.start, phones);
        auto inputs = acoustic_inputs(untimed, timed_phrase, frames, {bottom_key, top_key});
        if (!inputs) {
            return std::unexpected(std::move(inputs.error()));
        }
        debug_pre_pitch_acoustic_input(i, frames, untimed, timed_phrase,
                                       detail::acoustic_rows(timed, phrase.start, phrase.end));
        const auto started = std::chrono::steady_clock::now();
        auto f0 = ModelSet::run_pitch(session, *inputs, static_cast<std::int64_t>(phones),
                                      static_cast<std::int64_t>(frames));
        if (!f0) {
            return std::unexpected(std::move(f0.error()));
        }
        const std::size_t notes = timed.acoustic_note_count(phrase);
        observer.inference_metric(progress::PhraseInferenceMetric{
            progress::elapsed_between(started, std::chrono::steady_clock::now()), notes, frames,
            phones, progress::RenderPhase::Pitch});
        std::copy(f0->begin(), f0->end(), track.begin() + static_cast<std::ptrdiff_t>(start));
        focused = true;
    }
    if (focus_frame && !focused) {
        return std::unexpected(error::Error(error::InvalidTiming{
            fmt::format("acoustic frame {} lies outside the full track", *focus_frame)}));
    }
    return track;
}

// A loaded pitch session with the singer range it is fed with; pitch
// inference reads only those two.
struct PitchModel {
    PitchModel() = default;
    PitchModel(Session session, SingerRange singer_range)
        : session(std::move(session)), singer_range(singer_range) {}

    Session session;  // loaded with its seed written into the model
    SingerRange singer_range;

    // The pitch model alone: the folder's singer range, the runtime step,
    // p.bin as model_path maps it for the pitch provider, its session (seeded
    // exactly when the options carry a seed) and contract. Every call loads a
    // new session. The first failure is returned.
    static std::expected<PitchModel, error::Error> load_with(const std::filesystem::path& folder,
                                                             LoadOptions options);

    // The predicted F0 of the timed score from the untimed score's acoustic
    // labels, reporting nothing.
    std::expected<std::vector<float>, error::Error> infer(const score::Score& score,
                                                          const score::Score& timed) const {
        progress::NoopObserver observer;
        return infer_with_observer(score.acoustic_labels, timed, observer);
    }

    // The same with one metric per phrase reported to the observer.
    template <progress::RenderObserver O>
    std::expected<std::vector<float>, error::Error> infer_with_observer(
        std::span<const score::Label> labels, const score::Score& timed, O& observer) const {
        return infer_pitch_track(session, singer_range.bottom_key, singer_range.top_key, labels,
                                 timed, observer, std::nullopt);
    }

    // The selected F0 of a predicted F0: select_f0_with_hooks over the two
    // scores with this model's singer range and the chain of `post_pitch`
    // (its parsed expression plan included). `raw` is not changed; a run
    // without hooks gives a copy of it.
    std::expected<std::vector<float>, error::Error> select_f0(const hooks::PostPitchRun& post_pitch,
                                                              const score::Score& score,
                                                              const score::Score& timed,
                                                              std::span<const float> raw) const;
};

}  // namespace quorvantel::onnx
