/*
 * Turns mel frames and F0 into audio samples with the vocoder session. fill_vocoder_input
 * interleaves both into one buffer, vocoder_run wraps that buffer as a tensor, runs the session,
 * checks the samples and passes them to a callback, and the two run_vocoder forms differ in where
 * that callback copies them. VocoderModel::infer validates its inputs before taking this path.
 * apply_join_rule is a separate step that silences and fades both ends of a sample span.
 */
#include "quorvantel/synthesis/vocoder.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "quorvantel/error/checked.hpp"
#include "quorvantel/onnx/contract.hpp"
#include "quorvantel/onnx/inference_log.hpp"
#include "quorvantel/onnx/model_set.hpp"
#include "quorvantel/onnx/shape.hpp"
#include "quorvantel/onnx/tensors.hpp"
#include "velmora/base/log.hpp"

namespace quorvantel::synthesis {

namespace {

// Each frame carries its mel bins followed by one F0 value, which makes 101 channels for 100 bins.
constexpr std::uint64_t kVocoderChannels = kMelBins + 1;

}  // namespace

namespace {

// The vocoder's input over `frames` frames in `input`, whose earlier values
// are dropped and whose memory is kept when it is large enough.
std::expected<void, error::Error> fill_vocoder_input(std::uint64_t frames,
                                                     std::span<const float> mel,
                                                     std::span<const float> f0,
                                                     std::vector<float>& input) {
    const auto capacity = error::checked_mul(frames, kVocoderChannels, "construct vocoder input");
    if (!capacity) {
        return std::unexpected(capacity.error());
    }
    // reserve throws length_error above max_size, so such a count is turned into an error value
    // first.
    if (*capacity > input.max_size()) {
        return std::unexpected(error::Error(error::ArithmeticOverflow{"construct vocoder input"}));
    }
    input.clear();
    input.reserve(static_cast<std::size_t>(*capacity));
    // The shorter input decides how many frames are written, which keeps subspan and f0[j] in
    // bounds. Filling all requested frames therefore needs both mel and f0 to cover them.
    const std::size_t count = std::min<std::size_t>(f0.size(), mel.size() / kMelBins);
    for (std::size_t j = 0; j < count; ++j) {
        const auto frame = mel.subspan(j * kMelBins, kMelBins);
        // Values lie frame by frame, as the [1, frames, 101] tensor expects: in a two-frame buffer
        // of 202 values, F0 sits at indexes 100 and 201.
        input.insert(input.end(), frame.begin(), frame.end());
        input.push_back(f0[j]);
    }
    return {};
}

}  // namespace

std::expected<std::vector<float>, error::Error> vocoder_input(std::uint64_t frames,
                                                              std::span<const float> mel,
                                                              std::span<const float> f0) {
    std::vector<float> input;
    if (auto filled = fill_vocoder_input(frames, mel, f0, input); !filled) {
        return std::unexpected(std::move(filled.error()));
    }
    return input;
}

namespace {

// One run of v.bin as run_vocoder describes it; `take` is given the frames x
// 480 checked samples in the runtime's memory before the run's outputs are
// released.
template <class Take>
std::expected<void, error::Error> vocoder_run(const onnx::Session& session, std::uint64_t frames,
                                              std::span<const float> mel, std::span<const float> f0,
                                              std::vector<float>& input, Take&& take) {
    namespace vb = velmora::base;
    constexpr std::string_view kStage = "vocoder";
    const vb::EnteredLogSpan span("vocoder.phrase", {{"frames", frames}});

    // Kept alive until the run is over: the tensor is a view of it.
    if (auto filled = fill_vocoder_input(frames, mel, f0, input); !filled) {
        return std::unexpected(std::move(filled.error()));
    }
    // frames x 101 fits 64 bits, so frames fits the signed dimension.
    const std::array<std::int64_t, 3> shape = {1, static_cast<std::int64_t>(frames),
                                               static_cast<std::int64_t>(kVocoderChannels)};
    std::array<onnx::Value, 1> tensors;
    auto tensor = onnx::tensor_ref(kStage, std::span<const float>(input), shape);
    if (!tensor) {
        return std::unexpected(std::move(tensor.error()));
    }
    tensors[0] = std::move(*tensor);
    static const auto kInputs = onnx::tensor_names<1>(onnx::vocoder_contract().inputs);
    static const auto kOutput = onnx::tensor_names<1>(onnx::vocoder_contract().outputs);
    auto outputs = onnx::run_session(kStage, session, kInputs, tensors, kOutput);
    if (!outputs) {
        return std::unexpected(std::move(outputs.error()));
    }
    // The samples are a view into the memory of outputs, so they must be used before this function
    // returns.
    auto samples = onnx::view_finite(kStage, *outputs, kOutput[0]);
    if (!samples) {
        return std::unexpected(std::move(samples.error()));
    }
    const auto count = error::checked_mul(frames, kSamplesPerFrame, "validate vocoder output");
    if (!count) {
        return std::unexpected(count.error());
    }
    // The samples must come back as one flat dimension without a batch axis: 4 frames need exactly
    // [1920].
    const std::array<std::uint64_t, 1> expected = {*count};
    if (auto checked = onnx::require_actual_shape(kStage, samples->dimensions, expected);
        !checked) {
        return std::unexpected(std::move(checked.error()));
    }
    // Called only once the finite and shape checks have passed, so a failed run leaves the
    // caller's destination untouched.
    take(samples->values);
    if (outputs->inference_start) {
        onnx::inference_completed(samples->values.size(), *outputs->inference_start);
    }
    return {};
}

}  // namespace

std::expected<std::vector<float>, error::Error> run_vocoder(const onnx::Session& session,
                                                            std::uint64_t frames,
                                                            std::span<const float> mel,
                                                            std::span<const float> f0) {
    // Both buffers are fresh for each call; run_vocoder_into lets a caller reuse its own across
    // phrases.
    std::vector<float> input;
    std::vector<float> samples;
    auto ran = vocoder_run(session, frames, mel, f0, input, [&](std::span<const float> values) {
        samples.assign(values.begin(), values.end());
    });
    if (!ran) {
        return std::unexpected(std::move(ran.error()));
    }
    return samples;
}

std::expected<void, error::Error> run_vocoder_into(const onnx::Session& session,
                                                   std::uint64_t frames, std::span<const float> mel,
                                                   std::span<const float> f0,
                                                   std::span<float> samples,
                                                   std::vector<float>& input) {
    // Nothing compares the destination with the output here, so the caller must provide room for
    // at least frames x 480 samples. The input buffer is overwritten on each call but keeps its
    // memory, which saves allocations when phrases run one after another.
    return vocoder_run(session, frames, mel, f0, input, [&](std::span<const float> values) {
        std::copy(values.begin(), values.end(), samples.begin());
    });
}

// Zeroes up to kJoinSamples at each end and then fades the next stretch, again up to kJoinSamples,
// working inwards. Both lengths are limited by half the span, so the two sides never overlap; in a
// span of odd length the middle sample is left as it is.
void apply_join_rule(std::span<float> samples) {
    const std::size_t n = samples.size();
    const std::size_t half = n / 2;
    const std::size_t z = std::min(half, kJoinSamples);
    // Spans of 0 or 1 samples have no half to silence and pass through unchanged.
    if (half != 0) {
        std::fill_n(samples.begin(), z, 0.0F);
        std::fill_n(samples.end() - static_cast<std::ptrdiff_t>(z), z, 0.0F);
    }
    // Whatever the silence leaves of the half is available for the fade. When nothing is left, m
    // is 0 and the loop does not run, so the division by width is never reached.
    const std::size_t m = std::min(half - z, kJoinSamples);
    const float width = static_cast<float>(m);
    for (std::size_t j = 0; j < m; ++j) {
        // The gain is the square of the position in the fade: with m = 4 it runs 0, 0.0625, 0.25,
        // 0.5625 and stays below 1.
        float gain = static_cast<float>(j) / width;
        gain *= gain;
        samples[z + j] *= gain;
        // Mirror image of the line above, counted from the last sample, so both ends rise towards
        // the middle with the same gains.
        samples[n - z - 1 - j] *= gain;
    }
}

std::expected<VocoderModel, error::Error> VocoderModel::load(const std::filesystem::path& folder,
                                                             const onnx::LoadOptions& options) {
    auto session = onnx::load_vocoder_session(folder, options);
    if (!session) {
        return std::unexpected(std::move(session.error()));
    }
    return VocoderModel{std::move(*session)};
}

std::expected<std::vector<float>, error::Error> VocoderModel::infer(const onnx::Session& session,
                                                                    std::span<const float> mel,
                                                                    std::span<const float> f0) {
    const auto expected = error::checked_mul(f0.size(), kMelBins, "validating vocoder mel input");
    if (!expected) {
        return std::unexpected(expected.error());
    }
    // fill_vocoder_input would quietly stop at the shorter input, so a mismatch is refused here: 3
    // F0 values need exactly 300 mel values.
    if (mel.size() != *expected) {
        return std::unexpected(error::Error(error::ModelContract{
            "vocoder", fmt::format("mel values {} do not match {} F0 frames × {} bins", mel.size(),
                                   f0.size(), kMelBins)}));
    }
    const auto finite = [](float v) { return std::isfinite(v); };
    // NaN or infinity in the input is reported under the name "vocoder input", apart from the same
    // test on the session's output.
    if (!std::all_of(mel.begin(), mel.end(), finite) ||
        !std::all_of(f0.begin(), f0.end(), finite)) {
        return std::unexpected(error::Error(error::NonFiniteOutput{"vocoder input"}));
    }
    return run_vocoder(session, f0.size(), mel, f0);
}

namespace detail {

std::expected<score::FrameGeometry, error::Error> waveform_geometry(const score::Score& timed,
                                                                    std::span<const float> f0,
                                                                    const MelTrack& mel) {
    auto geometry = score::frame_geometry(timed.labels);
    if (!geometry) {
        return std::unexpected(std::move(geometry.error()));
    }
    // F0 length, mel frames and the frame count derived from the labels must all agree before the
    // geometry is returned.
    if (f0.size() != geometry->frame_count || geometry->frame_count != mel.frames()) {
        return std::unexpected(error::Error(
            error::InvalidTiming{"waveform inputs do not cover the complete timed track"}));
    }
    return geometry;
}

}  // namespace detail

}  // namespace quorvantel::synthesis
