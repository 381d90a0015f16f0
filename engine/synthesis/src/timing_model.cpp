/*
 * Runs the timing model over a label sequence and returns one correction per label. Both
 * infer_timing forms build the rows with timing_inputs and pass them to run_timing, which
 * validates them, runs the session and trims the output. The free function takes its session and
 * key range from a ModelSet, where the timing model may be absent, while TimingModel holds both
 * itself after load.
 */
#include "quorvantel/synthesis/timing_model.hpp"

#include <fmt/format.h>

#include <array>
#include <limits>
#include <new>
#include <stdexcept>

#include "quorvantel/onnx/bind.hpp"
#include "quorvantel/onnx/contract.hpp"
#include "quorvantel/onnx/inference_log.hpp"
#include "quorvantel/onnx/shape.hpp"
#include "quorvantel/onnx/tensors.hpp"

namespace quorvantel::synthesis {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kStage = "timing";

error::Error invalid(std::string message) {
    return error::InvalidTiming{std::move(message)};
}

}  // namespace

std::expected<std::vector<float>, error::Error> zeroed_corrections(std::size_t labels) {
    try {
        return std::vector<float>(labels, 0.0f);
    } catch (const std::bad_alloc&) {
    } catch (const std::length_error&) {
    }
    return std::unexpected(error::Error(error::InvalidTiming{
        fmt::format("cannot allocate {} values for {}", labels, "timing corrections")}));
}

std::expected<TimingOutput, error::Error> run_timing(const onnx::Session& session,
                                                     const TimingInputs& inputs) {
    const std::size_t p = inputs.phone_ids.size();
    // The phoneme count becomes a signed 64-bit tensor dimension, and this bound also keeps the
    // ptrdiff_t cast near the end in range on a 64-bit platform.
    if (p > static_cast<std::size_t>(std::numeric_limits<std::int64_t>::max())) {
        return std::unexpected(
            error::Error(error::ArithmeticOverflow{"validate phoneme dimension"}));
    }
    // Lengths are compared before the contents, because conditioning_valid looks at each row alone
    // and would accept empty or unequal ones.
    if (p == 0 || inputs.note_hz.size() != p || inputs.durations_s.size() != p ||
        inputs.onset_ordinals.size() != p) {
        return std::unexpected(invalid("timing inputs require matching nonempty phoneme arrays"));
    }
    if (!conditioning_valid(inputs.phone_ids, inputs.onset_ordinals, inputs.note_hz,
                            inputs.durations_s)) {
        return std::unexpected(
            invalid("phoneme conditioning contains invalid IDs, ordinals, F0, or durations"));
    }

    auto tensors = onnx::bind_rows(kStage, inputs.phone_ids, inputs.note_hz, inputs.durations_s,
                                   inputs.onset_ordinals);
    if (!tensors) {
        return std::unexpected(std::move(tensors.error()));
    }
    // Four names for the four rows bound above, paired by position, so the two orders must stay in
    // step. Both statics are built once, on the first call.
    static const auto kInputs = onnx::tensor_names<4>(onnx::timing_contract().inputs);
    static const auto kOutput = onnx::tensor_names<1>(onnx::timing_contract().outputs);
    auto outputs = onnx::run_session(kStage, session, kInputs, *tensors, kOutput);
    if (!outputs) {
        return std::unexpected(std::move(outputs.error()));
    }
    auto corrections = onnx::extract_finite(kStage, *outputs, kOutput[0]);
    if (!corrections) {
        return std::unexpected(std::move(corrections.error()));
    }
    // The batch dimension must be 1, while -1 leaves the width open; its lower bound is tested
    // separately below.
    static constexpr std::array<std::int64_t, 2> kPattern = {1, -1};
    auto shape = onnx::exact_shape(kStage, corrections->dimensions, kPattern);
    if (!shape) {
        return std::unexpected(std::move(shape.error()));
    }
    const std::uint64_t width = (*shape)[1];
    // The model may return more columns than phonemes but not fewer. With 5 phonemes, [1,8] is
    // accepted and [1,4] is an OutputShape error.
    if (width < p) {
        return std::unexpected(error::Error(error::OutputShape{
            kStage, fmt::format("[1,N], N >= {}", p), onnx::shape_text(corrections->dimensions)}));
    }
    if (outputs->inference_start) {
        // The logged count covers the full output, including columns that are dropped below.
        onnx::inference_completed(corrections->values.size(), *outputs->inference_start);
    }
    TimingOutput output;
    // Only the first p values belong to phonemes, so 5 phonemes and a width of 8 keep values 0 to
    // 4. The width test above guarantees that the end iterator lies inside the array.
    output.corrections.assign(corrections->values.begin(),
                              corrections->values.begin() + static_cast<std::ptrdiff_t>(p));
    // The untrimmed width is kept beside the corrections, since their own length no longer tells
    // it.
    output.width = width;
    return output;
}

std::expected<std::vector<float>, error::Error> infer_timing(const onnx::ModelSet& models,
                                                             std::span<const score::Label> labels) {
    auto inputs =
        timing_inputs(labels, models.singer_range.bottom_key, models.singer_range.top_key);
    if (!inputs) {
        return std::unexpected(std::move(inputs.error()));
    }
    // Checked after the rows are built, so labels that cannot be converted report their own error
    // even when there is no timing model.
    if (!models.timing) {
        return std::unexpected(error::Error(error::TimingModelUnavailable{}));
    }
    auto output = run_timing(*models.timing, *inputs);
    if (!output) {
        return std::unexpected(std::move(output.error()));
    }
    return std::move(output->corrections);
}

std::expected<TimingModel, error::Error> TimingModel::load(const fs::path& folder,
                                                           const onnx::LoadOptions& options) {
    auto range = onnx::load_singer_range(folder);
    if (!range) {
        return std::unexpected(std::move(range.error()));
    }
    // The runtime is loaded before the session that runs on it, and a failure here stops the load
    // before t.bin is opened.
    if (auto runtime = onnx::load_runtime(folder, options); !runtime) {
        return std::unexpected(std::move(runtime.error()));
    }
    auto session = onnx::checked_session(onnx::timing_contract(),
                                         onnx::load_session("timing", folder / "t.bin", options));
    if (!session) {
        return std::unexpected(std::move(session.error()));
    }
    return TimingModel{std::move(*session), *range};
}

std::expected<std::vector<float>, error::Error> TimingModel::infer_timing(
    std::span<const score::Label> labels) const {
    auto inputs = timing_inputs(labels, singer_range.bottom_key, singer_range.top_key);
    if (!inputs) {
        return std::unexpected(std::move(inputs.error()));
    }
    // No availability test is needed here, unlike in the free function, because a TimingModel
    // cannot be built by load without a session.
    auto output = run_timing(session, *inputs);
    if (!output) {
        return std::unexpected(std::move(output.error()));
    }
    return std::move(output->corrections);
}

}  // namespace quorvantel::synthesis
