#pragma once

// The synthesis unit, the four models and their phrase loops: the model inputs (`TimingInputs`,
// `AcousticInputs`, fields named for what they hold), one run of each model, `TimingModel`,
// `PitchModel` with F0 selection, `AcousticModel`, `VocoderModel`; one walk over sung phrases
// (`walk_sung_phrases`) under the one timing loop (`time_score`), the one pitch loop
// (`run_pitch_loop`), the mel and vocoder loops; the render's timing phase and the render driver
// `Vudazide` here (its model set and its `hooks::PostPitchRun`).
//
// The command-line render pipeline over one loaded voice model. Its loops are
// the studio's loops compiled for NoopObserver: nothing is reported and
// nothing cancels.

#include <expected>
#include <span>
#include <utility>

#include "quorvantel/error/error.hpp"
#include "quorvantel/hooks/post_pitch_config.hpp"
#include "quorvantel/onnx/model_set.hpp"
#include "quorvantel/progress/observer.hpp"
#include "quorvantel/score/label.hpp"
#include "quorvantel/score/score.hpp"
#include "quorvantel/synthesis/mel.hpp"
#include "quorvantel/synthesis/phrase_inference.hpp"
#include "quorvantel/synthesis/render.hpp"
#include "quorvantel/synthesis/timing.hpp"
#include "quorvantel/synthesis/tracks.hpp"
#include "quorvantel/synthesis/vocoder.hpp"

namespace quorvantel::synthesis {

struct Vudazide {
    onnx::ModelSet models;
    // The post-pitch settings every sung phrase's chain is resolved from
    // (none: no hooks).
    hooks::PostPitchRun post_pitch;

    // The mel loop on the set's s.bin and singer range.
    std::expected<MelTrack, error::Error> generate_mel(std::span<const score::Label> untimed,
                                                       const score::Score& timed,
                                                       std::span<const float> f0) const {
        progress::NoopObserver observer;
        return generate_mel_track(models.melspec, models.singer_range, untimed, timed, f0,
                                  observer);
    }

    // The vocoder loop on the set's v.bin.
    std::expected<WaveformTrack, error::Error> generate_waveform(const score::Score& timed,
                                                                 std::span<const float> f0,
                                                                 const MelTrack& mel) const {
        progress::NoopObserver observer;
        return VocoderModel::generate_waveform(models.vocoder, timed, f0, mel, observer);
    }

    // One whole render of an untimed score: timing (or the score's own
    // timing with `skip_timing`), pitch with the post-pitch hooks for every
    // sung acoustic phrase, then mel and vocoder, each stage over all phrases
    // before the next. Only timing failures carry their phrase; nothing
    // partial is returned.
    std::expected<Render, error::Error> render(const score::Score& score, bool skip_timing) const;
};

// The render after its timing phase: `timed` is the timed score of `score`.
std::expected<Render, error::Error> render_timed(const Vudazide& pipeline,
                                                 const score::Score& score, score::Score timed);

// The render with `timing` as the timing model (Vudazide::render passes the
// pipeline's own model set). The pitch loop builds each sung phrase's inputs
// once; the mel loop takes them from it.
template <PhraseInference M>
std::expected<Render, error::Error> render_with_timing(M& timing, const Vudazide& pipeline,
                                                       const score::Score& score,
                                                       bool skip_timing) {
    progress::NoopObserver observer;
    auto timed = resolve_timing_with_observer(timing, score, skip_timing, observer);
    if (!timed) {
        return std::unexpected(std::move(timed.error()));
    }
    return render_timed(pipeline, score, std::move(*timed));
}

}  // namespace quorvantel::synthesis
