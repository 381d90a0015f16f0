/*
 * Runs the mel model for one phrase and limits its output to the mel range. Both public run
 * functions share melspec_run, which binds the inputs, runs the session, checks the output and
 * hands the values to a callback. run_melspec collects them in a new vector, while
 * run_melspec_into writes them to the caller's buffer. mel_geometry works at the level of the
 * whole track, checking that F0 and labels cover the timed score and returning its frame geometry.
 */
#include "quorvantel/synthesis/mel.hpp"

#include <algorithm>
#include <array>

#include "quorvantel/onnx/bind.hpp"
#include "quorvantel/onnx/contract.hpp"
#include "quorvantel/onnx/inference_log.hpp"
#include "quorvantel/onnx/shape.hpp"
#include "quorvantel/onnx/tensors.hpp"
#include "velmora/base/log.hpp"

namespace quorvantel::synthesis {

namespace vb = velmora::base;

namespace {

// One run of s.bin as run_melspec describes it; `take` is given the F x 100
// checked values in the runtime's memory before the run's outputs are
// released.
template <class Take>
std::expected<void, error::Error> melspec_run(const onnx::Session& session,
                                              const AcousticInputs& inputs, std::int64_t phonemes,
                                              std::int64_t frames, std::span<const float> f0,
                                              Take&& take) {
    constexpr std::string_view kStage = "melspec";
    const vb::EnteredLogSpan span("melspec.phrase", {{"phonemes", phonemes}, {"frames", frames}});

    // The counts come from a validated input set: both are at least 1.
    const auto p = static_cast<std::size_t>(phonemes);
    const auto f = static_cast<std::size_t>(frames);
    // The slot order must follow the input names of the contract, since names and tensors are
    // paired by position. Slots 0 to 4 hold one value per phoneme, slots 5 and 6 one per frame.
    std::array<onnx::Value, 7> tensors;
    std::expected<void, error::Error> bound =
        onnx::bind_input<std::int64_t>(kStage, tensors[0], inputs.phone_ids, 1, p);
    // Each bind runs only if the one before it succeeded, so the first failure is the one
    // reported.
    if (bound) {
        bound = onnx::bind_input<float>(kStage, tensors[1], inputs.timed_durations_s, 1, p);
    }
    if (bound) {
        bound = onnx::bind_input<float>(kStage, tensors[2], inputs.note_hz, 1, p);
    }
    if (bound) {
        bound = onnx::bind_input<float>(kStage, tensors[3], inputs.durations_s, 1, p);
    }
    if (bound) {
        bound = onnx::bind_input<std::int64_t>(kStage, tensors[4], inputs.onset_ordinals, 1, p);
    }
    if (bound) {
        bound = onnx::bind_input<std::int64_t>(kStage, tensors[5], inputs.frame_alignment, 1, f);
    }
    if (bound) {
        bound = onnx::bind_input<float>(kStage, tensors[6], f0, 1, f);
    }
    if (!bound) {
        return std::unexpected(std::move(bound.error()));
    }
    // The name lists are function statics: they are built on the first call and reused by later
    // ones.
    static const auto kInputs = onnx::tensor_names<7>(onnx::melspec_contract().inputs);
    static const auto kOutput = onnx::tensor_names<1>(onnx::melspec_contract().outputs);
    auto outputs = onnx::run_session(kStage, session, kInputs, tensors, kOutput);
    if (!outputs) {
        return std::unexpected(std::move(outputs.error()));
    }
    // Finiteness has to be checked before clamping, because std::clamp passes NaN through and
    // would turn infinity into an ordinary kMelCeiling.
    auto mel = onnx::view_finite(kStage, *outputs, kOutput[0]);
    if (!mel) {
        return std::unexpected(std::move(mel.error()));
    }
    // A phrase of 250 frames must give the shape 1 x 250 x kMelBins; the check keeps a wrongly
    // sized output from reaching the callback.
    const std::array<std::uint64_t, 3> expected = {1, static_cast<std::uint64_t>(frames), kMelBins};
    if (auto shape = onnx::require_actual_shape(kStage, mel->dimensions, expected); !shape) {
        return std::unexpected(std::move(shape.error()));
    }
    // The values are a view into outputs, so the callback must copy what it needs before this
    // function returns.
    take(mel->values);
    // Completion is recorded only for a run that passed all checks and has a start time; it comes
    // after the callback, so the copy is finished by then.
    if (outputs->inference_start) {
        onnx::inference_completed(mel->values.size(), *outputs->inference_start);
    }
    return {};
}

// Each value limited to [-7, 1] on its way from `values` to `out`.
void copy_clamped(std::span<const float> values, std::span<float> out) {
    std::transform(values.begin(), values.end(), out.begin(),
                   [](float value) { return std::clamp(value, kMelFloor, kMelCeiling); });
}

}  // namespace

std::expected<std::vector<float>, error::Error> run_melspec(const onnx::Session& session,
                                                            const AcousticInputs& inputs,
                                                            std::int64_t phonemes,
                                                            std::int64_t frames,
                                                            std::span<const float> f0) {
    std::vector<float> mel;
    auto ran =
        melspec_run(session, inputs, phonemes, frames, f0, [&](std::span<const float> values) {
            // The vector is sized only once the output has been accepted, so a failed run leaves
            // it empty.
            mel.resize(values.size());
            copy_clamped(values, mel);
        });
    if (!ran) {
        return std::unexpected(std::move(ran.error()));
    }
    return mel;
}

// The mel span must have room for frames x kMelBins values, because the copy writes one element
// per model output. On an error from the run or its checks, nothing has been written to it.
std::expected<void, error::Error> run_melspec_into(const onnx::Session& session,
                                                   const AcousticInputs& inputs,
                                                   std::int64_t phonemes, std::int64_t frames,
                                                   std::span<const float> f0,
                                                   std::span<float> mel) {
    return melspec_run(session, inputs, phonemes, frames, f0,
                       [&](std::span<const float> values) { copy_clamped(values, mel); });
}

namespace detail {

std::expected<score::FrameGeometry, error::Error> mel_geometry(
    std::span<const score::Label> untimed, const score::Score& timed, std::span<const float> f0) {
    auto geometry = score::frame_geometry(timed.acoustic_labels);
    if (!geometry) {
        return std::unexpected(std::move(geometry.error()));
    }
    // F0 needs one value per frame of the timed track, and the untimed labels must match the timed
    // ones in number so that phrase ranges apply to both.
    if (f0.size() != geometry->frame_count || untimed.size() != timed.acoustic_labels.size()) {
        return std::unexpected(
            error::Error(error::InvalidTiming{"mel inputs do not cover the complete timed track"}));
    }
    return geometry;
}

}  // namespace detail

}  // namespace quorvantel::synthesis
