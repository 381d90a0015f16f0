/*
 * Turns one phrase's model inputs into a mel spectrogram and, with a second model, the mel and F0
 * into audio samples. Each run follows the same path: mark the start, build tensors over
 * caller-owned or local arrays, run the session for one named output, check that output's exact
 * shape, then move its values out. The mel is a flat row-major array of 100 values per frame, the
 * layout the vocoder's input builder slices when it adds F0 as a 101st channel. The first failing
 * step returns its error, so no partial result reaches the caller.
 */
#include <fmt/format.h>

#include <algorithm>
#include <array>

#include "bind.hpp"
#include "inference_log.hpp"
#include "quorvantel/error/checked.hpp"
#include "quorvantel/onnx/inputs.hpp"
#include "quorvantel/onnx/model_set.hpp"
#include "quorvantel/onnx/shape.hpp"
#include "quorvantel/onnx/tensors.hpp"
#include "velmora/base/log.hpp"

// The runs of s.bin and v.bin on one phrase.
namespace quorvantel::onnx {

namespace {

namespace vb = velmora::base;

constexpr std::uint64_t kMelBins = 100;
// One vocoder frame is the mel bins followed by a single F0 value: 100 + 1 = 101 floats.
constexpr std::uint64_t kVocoderChannels = kMelBins + 1;
constexpr std::uint64_t kSamplesPerFrame = 480;

}  // namespace

// Interleaves mel and F0 frame by frame. For 2 frames with 200 mel values and 2 F0 values it
// yields 202 floats, with F0 at indices 100 and 201.
std::expected<std::vector<float>, error::Error> vocoder_input(std::uint64_t frames,
                                                              std::span<const float> mel,
                                                              std::span<const float> f0) {
    const auto capacity = error::checked_mul(frames, kVocoderChannels, "construct vocoder input");
    if (!capacity) {
        return std::unexpected(capacity.error());
    }
    std::vector<float> input;
    // Reserving beyond max_size would throw, so an oversized request becomes an error value first.
    if (*capacity > input.max_size()) {
        return std::unexpected(error::Error(error::ArithmeticOverflow{"construct vocoder input"}));
    }
    input.reserve(static_cast<std::size_t>(*capacity));
    // The shorter input decides, and the division drops an incomplete last mel frame: 250 mel
    // values with 3 F0 values give 2 frames. `frames` only sizes the reservation, so the result
    // can hold fewer than frames x 101 values.
    const std::size_t count = std::min<std::size_t>(f0.size(), mel.size() / kMelBins);
    for (std::size_t j = 0; j < count; ++j) {
        const auto frame = mel.subspan(j * kMelBins, kMelBins);
        input.insert(input.end(), frame.begin(), frame.end());
        input.push_back(f0[j]);
    }
    return input;
}

std::expected<std::vector<float>, error::Error> ModelSet::run_melspec_session(
    const Session& session, const AcousticInputs& inputs, std::int64_t phonemes,
    std::int64_t frames, std::span<const float> f0) {
    constexpr std::string_view kStage = "melspec";
    const vb::EnteredLogSpan span("melspec.phrase", {{"phonemes", phonemes}, {"frames", frames}});
    const auto start = detail::inference_started();

    // The counts come from a validated input set: both are at least 1.
    const auto p = static_cast<std::size_t>(phonemes);
    const auto f = static_cast<std::size_t>(frames);
    std::array<Value, 7> tensors;
    // Each binding runs only while the earlier ones succeeded, so `bound` keeps the first error.
    // The first six tensors take their shapes from p or f, and F0 goes last with one value per
    // frame.
    std::expected<void, error::Error> bound =
        detail::bind_input<std::int64_t>(kStage, tensors[0], inputs.electron, 1, p);
    if (bound) {
        bound = detail::bind_input<float>(kStage, tensors[1], inputs.muon, 1, p);
    }
    if (bound) {
        bound = detail::bind_input<float>(kStage, tensors[2], inputs.tau, 1, p);
    }
    if (bound) {
        bound = detail::bind_input<float>(kStage, tensors[3], inputs.selectron, 1, p);
    }
    if (bound) {
        bound = detail::bind_input<std::int64_t>(kStage, tensors[4], inputs.smuon, 1, p);
    }
    if (bound) {
        bound = detail::bind_input<std::int64_t>(kStage, tensors[5], inputs.stau, 1, f);
    }
    if (bound) {
        bound = detail::bind_input<float>(kStage, tensors[6], f0, 1, f);
    }
    if (!bound) {
        return std::unexpected(std::move(bound.error()));
    }
    // Names pair with `tensors` by position, so this order must match the bindings above: F0 in
    // slot 6 is fed as "photon".
    static constexpr std::array<const char*, 7> kInputs = {"electron", "muon", "tau",   "selectron",
                                                           "smuon",    "stau", "photon"};
    auto higgs = run_for_output(kStage, session, kInputs, tensors, "higgs");
    if (!higgs) {
        return std::unexpected(std::move(higgs.error()));
    }
    const std::array<std::uint64_t, 3> expected = {1, static_cast<std::uint64_t>(frames), kMelBins};
    if (auto shape = require_actual_shape(kStage, higgs->dimensions, expected); !shape) {
        return std::unexpected(std::move(shape.error()));
    }
    // Limits the mel to [-7, 1] before the vocoder can see it: -9.2 becomes -7 and 1.5 becomes 1.
    for (float& value : higgs->values) {
        value = std::clamp(value, -7.0F, 1.0F);
    }
    detail::inference_completed(higgs->values.size(), start);
    // A member of a local is not moved implicitly on return; without std::move the whole array
    // would be copied.
    return std::move(higgs->values);
}

std::expected<std::vector<float>, error::Error> ModelSet::run_vocoder(const Session& session,
                                                                      std::uint64_t frames,
                                                                      std::span<const float> mel,
                                                                      std::span<const float> f0) {
    constexpr std::string_view kStage = "vocoder";
    const vb::EnteredLogSpan span("vocoder.phrase", {{"frames", frames}});
    const auto start = detail::inference_started();

    // Kept alive until the run is over: the tensor is a view of it.
    auto input = vocoder_input(frames, mel, f0);
    if (!input) {
        return std::unexpected(std::move(input.error()));
    }
    // frames x 101 fits 64 bits, so frames fits the signed dimension.
    const std::array<std::int64_t, 3> shape = {1, static_cast<std::int64_t>(frames),
                                               static_cast<std::int64_t>(kVocoderChannels)};
    std::array<Value, 1> tensors;
    // The array's length must equal 1 x frames x 101, so an input that came out short because mel
    // or F0 lacked frames fails here, before the model runs.
    auto tensor = tensor_ref(kStage, std::span<const float>(*input), shape);
    if (!tensor) {
        return std::unexpected(std::move(tensor.error()));
    }
    tensors[0] = std::move(*tensor);
    static constexpr std::array<const char*, 1> kInputs = {"input"};
    auto samples = run_for_output(kStage, session, kInputs, tensors, "output");
    if (!samples) {
        return std::unexpected(std::move(samples.error()));
    }
    // Needs its own overflow check: frames x 101 fitting 64 bits does not mean frames x 480 does.
    const auto count = error::checked_mul(frames, kSamplesPerFrame, "validate vocoder output");
    if (!count) {
        return std::unexpected(count.error());
    }
    // The samples must come as a single dimension with no batch axis; 3 frames require exactly
    // [1440].
    const std::array<std::uint64_t, 1> expected = {*count};
    if (auto checked = require_actual_shape(kStage, samples->dimensions, expected); !checked) {
        return std::unexpected(std::move(checked.error()));
    }
    detail::inference_completed(samples->values.size(), start);
    return std::move(samples->values);
}

}  // namespace quorvantel::onnx
