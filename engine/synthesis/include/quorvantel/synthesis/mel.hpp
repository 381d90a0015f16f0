#pragma once

// The mel loop: s.bin once per sung acoustic phrase of a timed score, its
// values placed into a complete track that is -7.0 wherever no phrase sings.

#include <chrono>
#include <expected>
#include <span>
#include <vector>

#include "quorvantel/error/checked.hpp"
#include "quorvantel/error/error.hpp"
#include "quorvantel/onnx/session.hpp"
#include "quorvantel/onnx/tensors.hpp"
#include "quorvantel/onnx/voice.hpp"
#include "quorvantel/progress/observer.hpp"
#include "quorvantel/score/frames.hpp"
#include "quorvantel/score/label.hpp"
#include "quorvantel/score/score.hpp"
#include "quorvantel/synthesis/acoustic_inputs.hpp"
#include "quorvantel/synthesis/phrase_frames.hpp"
#include "quorvantel/synthesis/tracks.hpp"

namespace quorvantel::synthesis {

// One run of s.bin on a phrase's validated inputs (P labels, F frames) and
// its F0 values (F of them), inside the span "melspec.phrase": the F x 100
// mel values, frame-major, each limited to [-7, 1].
std::expected<std::vector<float>, error::Error> run_melspec(const onnx::Session& session,
                                                            const AcousticInputs& inputs,
                                                            std::int64_t phonemes,
                                                            std::int64_t frames,
                                                            std::span<const float> f0);

// The same run with the values written over `mel`, which must hold F x 100
// values: nothing is written unless the run succeeds.
std::expected<void, error::Error> run_melspec_into(const onnx::Session& session,
                                                   const AcousticInputs& inputs,
                                                   std::int64_t phonemes, std::int64_t frames,
                                                   std::span<const float> f0, std::span<float> mel);

namespace detail {

// The frame geometry of the timed acoustic labels when the F0 track and the
// untimed acoustic labels match it.
std::expected<score::FrameGeometry, error::Error> mel_geometry(
    std::span<const score::Label> untimed, const score::Score& timed, std::span<const float> f0);

}  // namespace detail

// The complete mel track of a timed score: for every sung acoustic phrase
// with frames, in order, a cancellation check, progress at the phrase's start,
// one s.bin run written into the phrase's place in the track, a metric (none
// when the session's run memo answered the run) and progress at its end (see walk_sung_phrases).
// `phrase_inputs` are the walked phrases' inputs in walk order when the pitch loop has built them
// already (empty: each phrase's are built here). Any failure drops the partial track.
template <progress::RenderObserver Observer>
std::expected<MelTrack, error::Error> generate_mel_track(
    const onnx::Session& session, onnx::SingerRange range, std::span<const score::Label> untimed,
    const score::Score& timed, std::span<const float> f0, Observer& observer,
    std::span<const AcousticInputs> phrase_inputs = {}) {
    auto geometry = detail::mel_geometry(untimed, timed, f0);
    if (!geometry) {
        return std::unexpected(std::move(geometry.error()));
    }
    const std::uint64_t total = geometry->frame_count;
    auto mel = complete_track(*geometry, timed.acoustic_phrases, kMelBins, kMelFloor,
                              "allocating complete mel track");
    if (!mel) {
        return std::unexpected(std::move(mel.error()));
    }
    const std::span<const score::Label> labels = timed.acoustic_labels;
    std::size_t walked_phrases = 0;
    auto walked = walk_sung_phrases(
        timed.acoustic_phrases, *geometry,
        PhraseWalk{
            .phase = progress::RenderPhase::Mel, .reports_progress = true, .runs_frameless = false},
        observer,
        [&](std::size_t, const score::InferencePhrase& phrase,
            score::FrameRange frames) -> std::expected<void, error::Error> {
            const std::size_t count = phrase.end - phrase.start;
            std::expected<AcousticInputs, error::Error> built;
            const AcousticInputs* inputs = nullptr;
            if (walked_phrases < phrase_inputs.size()) {
                inputs = &phrase_inputs[walked_phrases];
            } else {
                built = acoustic_inputs(untimed.subspan(phrase.start, count),
                                        labels.subspan(phrase.start, count), frames.size(), range);
                if (!built) {
                    return std::unexpected(std::move(built.error()));
                }
                inputs = &*built;
            }
            ++walked_phrases;
            const auto dims = inputs->validate();
            if (!dims) {
                return std::unexpected(dims.error());
            }
            // The phrase's values go straight into their place in the track.
            const auto value_start =
                error::checked_mul(frames.start, kMelBins, "placing mel phrase");
            if (!value_start) {
                return std::unexpected(value_start.error());
            }
            // Sized by the phrase's own frames, so the slice stays inside the
            // track; the run refuses inputs of any other frame count.
            const auto value_count = error::checked_mul(static_cast<std::uint64_t>(frames.size()),
                                                        kMelBins, "placing mel phrase");
            if (!value_count) {
                return std::unexpected(value_count.error());
            }
            const std::span<float> values =
                std::span<float>(*mel).subspan(*value_start, *value_count);
            const std::uint64_t answered = onnx::memo_answers_on_this_thread();
            const auto before = std::chrono::steady_clock::now();
            auto ran = run_melspec_into(session, *inputs, dims->phonemes, dims->frames,
                                        f0.subspan(frames.start, frames.size()), values);
            const auto after = std::chrono::steady_clock::now();
            if (!ran) {
                return std::unexpected(std::move(ran.error()));
            }
            if (onnx::memo_answers_on_this_thread() != answered) {
                return std::expected<void, error::Error>{};
            }
            observer.inference_metric(progress::PhraseInferenceMetric{
                progress::elapsed_between(before, after), timed.acoustic_note_count(phrase),
                static_cast<std::uint64_t>(dims->frames),
                static_cast<std::uint64_t>(dims->phonemes), progress::RenderPhase::Mel});
            return std::expected<void, error::Error>{};
        });
    if (!walked) {
        return std::unexpected(std::move(walked.error()));
    }
    return MelTrack::create(std::move(*mel), total);
}

// The mel model of one voice as the studio keeps it resident.
struct AcousticModel {
    onnx::Session session;
    onnx::SingerRange singer_range;

    // The mel loop on this model with the studio's observer; `phrase_inputs`
    // as generate_mel_track takes them.
    template <progress::RenderObserver Observer>
    std::expected<MelTrack, error::Error> infer(
        std::span<const score::Label> untimed, const score::Score& timed, std::span<const float> f0,
        Observer& observer, std::span<const AcousticInputs> phrase_inputs = {}) const {
        return generate_mel_track(session, singer_range, untimed, timed, f0, observer,
                                  phrase_inputs);
    }
};

}  // namespace quorvantel::synthesis
