#include "quorvantel/synthesis/render.hpp"

#include <algorithm>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "quorvantel/onnx/f0_selection.hpp"
#include "quorvantel/onnx/inputs.hpp"
#include "quorvantel/onnx/pitch_model.hpp"
#include "quorvantel/score/frames.hpp"
#include "quorvantel/synthesis/phrase_frames.hpp"
#include "quorvantel/synthesis/vudazide.hpp"

namespace quorvantel::synthesis {

namespace {

using FrameNotes = std::optional<std::vector<const std::string*>>;

std::unexpected<error::Error> invalid_timing(std::string message) {
    return std::unexpected(error::Error(error::InvalidTiming{std::move(message)}));
}

// The selected F0 of one sung acoustic phrase (phrase `index` of the timed
// score, over `range`): its inputs checked, one p.bin run, then the hook chain
// with the phrase's slice of the expression plan.
std::expected<std::vector<float>, error::Error> phrase_f0(
    const onnx::ModelSet& models, const hooks::PostPitchRun& post_pitch, const score::Score& score,
    const score::Score& timed, std::size_t index, score::FrameRange range,
    const FrameNotes& frame_notes) {
    const score::InferencePhrase& phrase = timed.acoustic_phrases[index];
    const std::size_t count = phrase.end - phrase.start;
    const auto untimed =
        std::span<const score::Label>(score.acoustic_labels).subspan(phrase.start, count);
    const auto labels =
        std::span<const score::Label>(timed.acoustic_labels).subspan(phrase.start, count);
    auto inputs = onnx::acoustic_inputs(untimed, labels, range.size(), models.singer_range);
    if (!inputs) {
        return std::unexpected(std::move(inputs.error()));
    }
    const auto rows = onnx::detail::acoustic_rows(timed, phrase.start, phrase.end);
    onnx::debug_pre_pitch_acoustic_input(index, range.size(), untimed, labels, rows);
    // The pitch loop leaves bad inputs to the model; here they never reach it.
    auto dimensions = inputs->validate();
    if (!dimensions) {
        return std::unexpected(std::move(dimensions.error()));
    }
    auto f0 =
        onnx::ModelSet::run_pitch(models.pitch, *inputs, dimensions->phonemes, dimensions->frames);
    if (!f0) {
        return std::unexpected(std::move(f0.error()));
    }

    const auto slice = onnx::phrase_plan(
        post_pitch.expression_plan ? &*post_pitch.expression_plan : nullptr, phrase);
    auto hooked = onnx::run_post_pitch_plugins_and_log(
        onnx::phrase_pitch_context(timed, phrase, *inputs, frame_notes, range.start, range.size()),
        *f0, post_pitch.config.settings(slice ? &*slice : nullptr));
    if (!hooked) {
        return std::unexpected(std::move(hooked.error()));
    }
    return f0;
}

}  // namespace

std::expected<Render, error::Error> Render::from_stages(score::Score timed, std::vector<float> f0,
                                                        MelTrack mel, WaveformTrack waveform) {
    if (f0.size() != mel.frames() || f0.size() != waveform.frames()) {
        return invalid_timing("staged artifacts have different frame counts");
    }
    return Render{std::move(timed), std::move(f0), std::move(mel).take_values(),
                  std::move(waveform).take_samples()};
}

std::expected<Render, error::Error> render_timed(const Vudazide& pipeline,
                                                 const score::Score& score, score::Score timed) {
    if (score.acoustic_labels.size() != timed.acoustic_labels.size()) {
        return invalid_timing("score and timed acoustic labels have different lengths");
    }
    auto geometry = score::frame_geometry(timed.acoustic_labels);
    if (!geometry) {
        return std::unexpected(std::move(geometry.error()));
    }
    auto f0 = complete_track(geometry->frame_count, 1, 0.0f, "allocating complete F0 track");
    if (!f0) {
        return std::unexpected(std::move(f0.error()));
    }
    auto frame_notes = timed.authored_frame_notes();
    if (!frame_notes) {
        return std::unexpected(std::move(frame_notes.error()));
    }
    for (std::size_t i = 0; i < timed.acoustic_phrases.size(); ++i) {
        if (!timed.acoustic_phrases[i].voiced) {
            continue;
        }
        const score::FrameRange range =
            score::phrase_frame_range(*geometry, timed.acoustic_phrases[i]);
        if (range.empty()) {
            continue;
        }
        auto sung =
            phrase_f0(pipeline.models, pipeline.post_pitch, score, timed, i, range, *frame_notes);
        if (!sung) {
            return std::unexpected(std::move(sung.error()));
        }
        if (auto placed = place_phrase(*f0, range, 1, *sung, "placing F0 phrase"); !placed) {
            return std::unexpected(std::move(placed.error()));
        }
    }

    auto mel = pipeline.generate_mel(score.acoustic_labels, timed, *f0);
    if (!mel) {
        return std::unexpected(std::move(mel.error()));
    }
    auto waveform = pipeline.generate_waveform(timed, *f0, *mel);
    if (!waveform) {
        return std::unexpected(std::move(waveform.error()));
    }
    return Render::from_stages(std::move(timed), std::move(*f0), std::move(*mel),
                               std::move(*waveform));
}

std::expected<Render, error::Error> Vudazide::render(const score::Score& score,
                                                     bool skip_timing) const {
    return render_with_timing(models, *this, score, skip_timing);
}

}  // namespace quorvantel::synthesis
