/*
 * Predicts an F0 curve for one phrase with an ONNX session and prepares it for the later stages.
 * run_pitch binds six input rows, runs the session and returns the curve once it is finite, one
 * value per frame and clamped. PitchModel::load_with builds the session together with the singer's
 * key range, and select_f0 hands that range and the raw curve to the post-pitch hooks. Failures
 * come back as the error side of std::expected, without a partial curve.
 */
#include "quorvantel/synthesis/pitch_model.hpp"

#include <array>

#include "quorvantel/onnx/bind.hpp"
#include "quorvantel/onnx/contract.hpp"
#include "quorvantel/onnx/inference_log.hpp"
#include "quorvantel/onnx/model_set.hpp"
#include "quorvantel/onnx/seeded_pitch.hpp"
#include "quorvantel/onnx/shape.hpp"
#include "quorvantel/onnx/tensors.hpp"
#include "velmora/base/log.hpp"

namespace quorvantel::synthesis {

namespace {

namespace fs = std::filesystem;
namespace vb = velmora::base;

constexpr std::string_view kStage = "pitch";

// A predicted F0 holds 0 (unvoiced) or a frequency from 40 to 2000 Hz.
float clamp_f0(float hz) {
    // Low values become unvoiced instead of being raised to 40, while high ones are capped: 39.9
    // gives 0, 40 stays 40 and 2500 gives 2000. A NaN would fail both comparisons and come out as
    // 2000, so the finite check in run_pitch has to come first.
    if (hz < 40.0f) {
        return 0.0f;
    }
    return hz < 2000.0f ? hz : 2000.0f;
}

}  // namespace

error::Error label_count_mismatch() {
    return error::InvalidTiming{"score and timed acoustic labels have different lengths"};
}

std::expected<std::vector<float>, error::Error> run_pitch(const onnx::Session& session,
                                                          const AcousticInputs& inputs,
                                                          std::int64_t phonemes,
                                                          std::int64_t frames) {
    const vb::EnteredLogSpan span("pitch.phrase", {{"phonemes", phonemes}, {"frames", frames}});
    auto tensors =
        onnx::bind_rows(kStage, inputs.phone_ids, inputs.timed_durations_s, inputs.note_hz,
                        inputs.durations_s, inputs.onset_ordinals, inputs.frame_alignment);
    if (!tensors) {
        return std::unexpected(std::move(tensors.error()));
    }
    // Built on the first call and shared by later ones. Names and tensors are paired by position,
    // so the argument order of bind_rows above must follow the contract's inputs.
    static const auto kInputs = onnx::tensor_names<6>(onnx::pitch_contract().inputs);
    static const auto kOutput = onnx::tensor_names<1>(onnx::pitch_contract().outputs);
    auto outputs = onnx::run_session(kStage, session, kInputs, *tensors, kOutput);
    if (!outputs) {
        return std::unexpected(std::move(outputs.error()));
    }
    auto predicted = onnx::extract_finite(kStage, *outputs, kOutput[0]);
    if (!predicted) {
        return std::unexpected(std::move(predicted.error()));
    }
    // A negative count is expected as 0 rather than cast, which would wrap it to a huge unsigned
    // length.
    const std::array<std::uint64_t, 1> expected = {frames < 0 ? std::uint64_t{0}
                                                              : static_cast<std::uint64_t>(frames)};
    if (auto shape = onnx::require_actual_shape(kStage, predicted->dimensions, expected); !shape) {
        return std::unexpected(std::move(shape.error()));
    }
    std::vector<float> f0 = std::move(predicted->values);
    for (float& hz : f0) {
        hz = clamp_f0(hz);
    }
    // Reached only after the shape check, so a rejected output logs no completion from here.
    if (outputs->inference_start) {
        onnx::inference_completed(f0.size(), *outputs->inference_start);
    }
    return f0;
}

std::expected<PitchModel, error::Error> PitchModel::load_with(const fs::path& folder,
                                                              onnx::LoadOptions options) {
    auto range = onnx::load_singer_range(folder);
    if (!range) {
        return std::unexpected(std::move(range.error()));
    }
    if (auto runtime = onnx::load_runtime(folder, options); !runtime) {
        return std::unexpected(std::move(runtime.error()));
    }
    auto path = onnx::model_path(folder, "pitch", "p.bin", options.provider_for("pitch"));
    if (!path) {
        return std::unexpected(std::move(path.error()));
    }
    // A pitch seed in the options selects the seeded loader; both loaders' results go through the
    // same contract check.
    auto session = onnx::checked_session(
        onnx::pitch_contract(),
        options.pitch_seed ? onnx::load_seeded_pitch_session(*path, *options.pitch_seed, options)
                           : onnx::load_session("pitch", *path, options));
    if (!session) {
        return std::unexpected(std::move(session.error()));
    }
    return PitchModel(std::move(*session), *range);
}

std::expected<std::vector<float>, error::Error> PitchModel::select_f0(
    const hooks::PostPitchRun& post_pitch, const score::Score& score, const score::Score& timed,
    std::span<const float> raw) const {
    // The plan is borrowed from post_pitch, and null stands for a run without an expression plan.
    const hooks::PitchExpressionPlan* plan =
        post_pitch.expression_plan ? &*post_pitch.expression_plan : nullptr;
    return select_f0_with_hooks(score, timed, raw, singer_range.bottom_key, singer_range.top_key,
                                post_pitch.config.settings(plan));
}

}  // namespace quorvantel::synthesis
