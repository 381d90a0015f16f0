/*
 * Turns a score and its timed counterpart into a finished Render. render_timed lays out the
 * frames, runs the pitch loop, then the mel loop, then the vocoder, each stage reading what the
 * earlier ones left, and from_stages joins the tracks after comparing their frame counts. The
 * first failing stage ends the render with its error. Vudazide::render is the entry that starts
 * from an untimed score.
 */
#include "quorvantel/synthesis/render.hpp"

#include <string>
#include <utility>
#include <vector>

#include "quorvantel/score/frames.hpp"
#include "quorvantel/synthesis/acoustic_inputs.hpp"
#include "quorvantel/synthesis/phrase_frames.hpp"
#include "quorvantel/synthesis/pitch_model.hpp"
#include "quorvantel/synthesis/vudazide.hpp"

namespace quorvantel::synthesis {

namespace {

std::unexpected<error::Error> invalid_timing(std::string message) {
    return std::unexpected(error::Error(error::InvalidTiming{std::move(message)}));
}

}  // namespace

std::expected<Render, error::Error> Render::from_stages(score::Score timed, TrackValues f0,
                                                        MelTrack mel, WaveformTrack waveform) {
    // F0 has one value per frame, so its length is the frame count the other two tracks must
    // share. The comparison precedes the moves below, which empty the tracks.
    if (f0.size() != mel.frames() || f0.size() != waveform.frames()) {
        return invalid_timing("staged artifacts have different frame counts");
    }
    return Render{std::move(timed), std::move(f0), std::move(mel).take_values(),
                  std::move(waveform).take_samples()};
}

std::expected<Render, error::Error> render_timed(const Vudazide& pipeline,
                                                 const score::Score& score, score::Score timed) {
    // Untimed and timed labels are handed on together to the pitch and mel loops, so their counts
    // must match before any model runs.
    if (score.acoustic_labels.size() != timed.acoustic_labels.size()) {
        return std::unexpected(label_count_mismatch());
    }
    auto geometry = score::frame_geometry(timed.acoustic_labels);
    if (!geometry) {
        return std::unexpected(std::move(geometry.error()));
    }
    auto f0 =
        complete_track(*geometry, timed.acoustic_phrases, 1, 0.0F, "allocating complete F0 track");
    if (!f0) {
        return std::unexpected(std::move(f0.error()));
    }
    auto frame_notes = timed.authored_frame_notes();
    if (!frame_notes) {
        return std::unexpected(std::move(frame_notes.error()));
    }

    // Pitch and the post-pitch chain phrase by phrase; the phrases' inputs
    // are kept for the mel loop.
    const hooks::PostPitchRun& post_pitch = pipeline.post_pitch;
    const hooks::PostPitchSettings settings = post_pitch.config.settings(
        post_pitch.expression_plan ? &*post_pitch.expression_plan : nullptr);
    // PitchSteps holds plain pointers to settings, frame_notes and the pipeline's pitch model, so
    // these must stay alive and in place until run_pitch_loop returns.
    PitchSteps steps;
    steps.pitch = &pipeline.models.pitch;
    steps.validate_inputs = true;
    steps.post_pitch = &settings;
    steps.frame_notes = &*frame_notes;
    progress::NoopObserver observer;
    std::vector<AcousticInputs> phrase_inputs;
    // The returned value is only tested for failure; the curve the later stages read is *f0,
    // passed in here along with phrase_inputs to be filled.
    auto pitched =
        run_pitch_loop(score.acoustic_labels, timed, *geometry, pipeline.models.singer_range, *f0,
                       steps, observer, &phrase_inputs);
    if (!pitched) {
        return std::unexpected(std::move(pitched.error()));
    }

    auto mel = generate_mel_track(pipeline.models.melspec, pipeline.models.singer_range,
                                  score.acoustic_labels, timed, *f0, observer, phrase_inputs);
    if (!mel) {
        return std::unexpected(std::move(mel.error()));
    }
    auto waveform = pipeline.generate_waveform(timed, *f0, *mel);
    if (!waveform) {
        return std::unexpected(std::move(waveform.error()));
    }
    // Moving is left to the end because the mel and waveform stages still read timed and *f0.
    return Render::from_stages(std::move(timed), std::move(*f0), std::move(*mel),
                               std::move(*waveform));
}

std::expected<Render, error::Error> Vudazide::render(const score::Score& score,
                                                     bool skip_timing) const {
    ModelSetTiming timing{models};
    return render_with_timing(timing, *this, score, skip_timing);
}

}  // namespace quorvantel::synthesis
