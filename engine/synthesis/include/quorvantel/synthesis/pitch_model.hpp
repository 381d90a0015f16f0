#pragma once

// The pitch model of one voice and the one pitch loop: per sung acoustic
// phrase of a timed score its inputs, then p.bin's F0 and the post-pitch
// chain as the caller asks, in one track over the whole timed score. The
// predicted F0 (0.0, unvoiced, wherever no phrase sings), the selected F0 of
// the studio and the render's F0 all come from this loop.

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
#include <string>
#include <utility>
#include <vector>

#include "quorvantel/error/error.hpp"
#include "quorvantel/hooks/post_pitch_config.hpp"
#include "quorvantel/hooks/settings.hpp"
#include "quorvantel/onnx/load_options.hpp"
#include "quorvantel/onnx/session.hpp"
#include "quorvantel/onnx/tensors.hpp"
#include "quorvantel/onnx/voice.hpp"
#include "quorvantel/progress/observer.hpp"
#include "quorvantel/score/frames.hpp"
#include "quorvantel/score/score.hpp"
#include "quorvantel/synthesis/acoustic_inputs.hpp"
#include "quorvantel/synthesis/f0_selection.hpp"
#include "quorvantel/synthesis/phrase_frames.hpp"

namespace quorvantel::synthesis {

// One run of p.bin on a phrase's inputs (P labels, F frames), inside the
// span "pitch.phrase": the F values of its output in Hz, each below 40 set to
// 0 (unvoiced) and each from 2000 on held at 2000.
std::expected<std::vector<float>, error::Error> run_pitch(const onnx::Session& session,
                                                          const AcousticInputs& inputs,
                                                          std::int64_t phonemes,
                                                          std::int64_t frames);

// The failure of two scores whose acoustic label counts differ.
error::Error label_count_mismatch();

// The authored notes of a timed score's frames, when it has them.
using FrameNotes = std::optional<std::vector<const std::string*>>;

// What the pitch loop does with each phrase after building its inputs.
struct PitchSteps {
    // p.bin's session: the phrase's inputs logged (debug_pre_pitch_acoustic_input),
    // p.bin run, one Pitch metric reported (none when the session's run memo
    // answered the run) and its F0 written into the track.
    // None: the track keeps its values.
    const onnx::Session* pitch = nullptr;
    // The inputs validated before p.bin runs, so bad inputs never reach it
    // (the command-line render); otherwise what the model cannot take fails
    // in the run.
    bool validate_inputs = false;
    // The post-pitch chain, run over the phrase's frames of the track in
    // place with the settings' expression plan cut to the phrase's labels.
    // None: no chain.
    const hooks::PostPitchSettings* post_pitch = nullptr;
    // The timed score's authored frame notes for the chain's context.
    const FrameNotes* frame_notes = nullptr;
    // With a focus frame only the phrase that contains it runs.
    std::optional<std::uint64_t> focus_frame;
};

// The pitch loop over the sung acoustic phrases with frames of `timed` (in
// `geometry`), in order, writing into `track` (one value per frame): each
// phrase's inputs from `untimed` (the untimed score's acoustic labels) and the
// timed labels with the singer range, then `steps`. No progress is reported
// and the cancellation flag is never read. Whether any phrase ran; each
// phrase's inputs are appended to `kept` in walk order when it is given. The
// first failure ends the loop; what earlier phrases wrote stays in `track`.
template <progress::RenderObserver O>
std::expected<bool, error::Error> run_pitch_loop(std::span<const score::Label> untimed,
                                                 const score::Score& timed,
                                                 const score::FrameGeometry& geometry,
                                                 onnx::SingerRange range, std::span<float> track,
                                                 const PitchSteps& steps, O& observer,
                                                 std::vector<AcousticInputs>* kept = nullptr) {
    const std::span<const score::Label> timed_labels(timed.acoustic_labels);
    bool ran = false;
    auto walked = walk_sung_phrases(
        timed.acoustic_phrases, geometry,
        PhraseWalk{.phase = progress::RenderPhase::Pitch,
                   .reports_progress = false,
                   .runs_frameless = false},
        observer,
        [&](std::size_t index, const score::InferencePhrase& phrase,
            score::FrameRange frames) -> std::expected<void, error::Error> {
            if (steps.focus_frame &&
                !(frames.start <= *steps.focus_frame && *steps.focus_frame < frames.end)) {
                return {};
            }
            const std::size_t phones = phrase.end - phrase.start;
            const auto untimed_phrase = untimed.subspan(phrase.start, phones);
            const auto timed_phrase = timed_labels.subspan(phrase.start, phones);
            auto inputs = acoustic_inputs(untimed_phrase, timed_phrase, frames.size(), range);
            if (!inputs) {
                return std::unexpected(std::move(inputs.error()));
            }
            const std::span<float> phrase_f0 = track.subspan(frames.start, frames.size());
            if (steps.pitch != nullptr) {
                debug_pre_pitch_acoustic_input(index, frames.size(), untimed_phrase, timed_phrase,
                                               acoustic_rows(timed, phrase.start, phrase.end));
                AcousticDimensions dimensions{static_cast<std::int64_t>(phones),
                                              static_cast<std::int64_t>(frames.size())};
                if (steps.validate_inputs) {
                    auto valid = inputs->validate();
                    if (!valid) {
                        return std::unexpected(std::move(valid.error()));
                    }
                    dimensions = *valid;
                }
                const std::uint64_t answered = onnx::memo_answers_on_this_thread();
                const auto started = std::chrono::steady_clock::now();
                auto f0 = run_pitch(*steps.pitch, *inputs, dimensions.phonemes, dimensions.frames);
                if (!f0) {
                    return std::unexpected(std::move(f0.error()));
                }
                if (onnx::memo_answers_on_this_thread() == answered) {
                    const std::size_t notes = timed.acoustic_note_count(phrase);
                    observer.inference_metric(progress::PhraseInferenceMetric{
                        progress::elapsed_between(started, std::chrono::steady_clock::now()), notes,
                        frames.size(), phones, progress::RenderPhase::Pitch});
                }
                std::copy(f0->begin(), f0->end(), phrase_f0.begin());
            }
            if (steps.post_pitch != nullptr) {
                const auto slice = phrase_plan(steps.post_pitch->expression_plan, phrase);
                hooks::PostPitchSettings settings = *steps.post_pitch;
                settings.expression_plan = slice ? &*slice : nullptr;
                static const FrameNotes kNoNotes;
                auto hooked = run_post_pitch_plugins_and_log(
                    phrase_pitch_context(
                        timed, phrase, *inputs,
                        steps.frame_notes != nullptr ? *steps.frame_notes : kNoNotes, frames.start,
                        frames.size()),
                    phrase_f0, settings);
                if (!hooked) {
                    return std::unexpected(std::move(hooked.error()));
                }
            }
            if (kept != nullptr) {
                kept->push_back(std::move(*inputs));
            }
            ran = true;
            return {};
        });
    if (!walked) {
        return std::unexpected(std::move(walked.error()));
    }
    return ran;
}

// The predicted F0 of a timed score: the pitch loop with p.bin on every sung
// acoustic phrase with frames, each reported to the observer as one Pitch
// metric (no progress reports, no cancellation). `labels` are the untimed
// score's acoustic labels. With a focus frame only the phrase that contains
// it runs; a focus frame in no sung phrase fails. The inputs are not
// validated beforehand: what the model cannot take fails in the run. Each
// phrase's inputs are appended to `kept` in walk order when it is given, for
// the mel loop over the same timed score.
template <progress::RenderObserver O>
std::expected<std::vector<float>, error::Error> infer_pitch_track(
    const onnx::Session& session, std::uint8_t bottom_key, std::uint8_t top_key,
    std::span<const score::Label> labels, const score::Score& timed, O& observer,
    std::optional<std::uint64_t> focus_frame, std::vector<AcousticInputs>* kept = nullptr) {
    if (labels.size() != timed.acoustic_labels.size()) {
        return std::unexpected(label_count_mismatch());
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
    PitchSteps steps;
    steps.pitch = &session;
    steps.focus_frame = focus_frame;
    auto ran = run_pitch_loop(labels, timed, *geometry, {bottom_key, top_key}, track, steps,
                              observer, kept);
    if (!ran) {
        return std::unexpected(std::move(ran.error()));
    }
    if (focus_frame && !*ran) {
        return std::unexpected(error::Error(error::InvalidTiming{
            fmt::format("acoustic frame {} lies outside the full track", *focus_frame)}));
    }
    return track;
}

// A loaded pitch session with the singer range it is fed with; pitch
// inference reads only those two.
struct PitchModel {
    PitchModel() = default;
    PitchModel(onnx::Session session, onnx::SingerRange singer_range)
        : session(std::move(session)), singer_range(singer_range) {}

    onnx::Session session;  // loaded with its seed written into the model
    onnx::SingerRange singer_range;

    // The pitch model alone: the folder's singer range, the runtime step,
    // p.bin as model_path maps it for the pitch provider, its session (seeded
    // exactly when the options carry a seed) and contract. Every call loads a
    // new session. The first failure is returned.
    static std::expected<PitchModel, error::Error> load_with(const std::filesystem::path& folder,
                                                             onnx::LoadOptions options);

    // The predicted F0 of the timed score from the untimed score's acoustic
    // labels, reporting nothing.
    std::expected<std::vector<float>, error::Error> infer(const score::Score& score,
                                                          const score::Score& timed) const {
        progress::NoopObserver observer;
        return infer_with_observer(score.acoustic_labels, timed, observer);
    }

    // The same with one metric per phrase reported to the observer, each
    // phrase's inputs appended to `kept` when it is given.
    template <progress::RenderObserver O>
    std::expected<std::vector<float>, error::Error> infer_with_observer(
        std::span<const score::Label> labels, const score::Score& timed, O& observer,
        std::vector<AcousticInputs>* kept = nullptr) const {
        return infer_pitch_track(session, singer_range.bottom_key, singer_range.top_key, labels,
                                 timed, observer, std::nullopt, kept);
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

}  // namespace quorvantel::synthesis
