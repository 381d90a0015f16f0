/*
 * Turns score labels into four arrays with one entry per phoneme, runs the timing network on them,
 * and returns one correction per label. The arrays must be of equal length and within fixed ranges
 * before they are bound as tensors, and the output shape is checked before values are taken. The
 * network may answer with a longer row than it was given; the extra values are dropped, but the
 * full width is kept in the output.
 */
#include "quorvantel/onnx/timing.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "bind.hpp"
#include "inference_log.hpp"
#include "quorvantel/onnx/model_set.hpp"
#include "quorvantel/onnx/shape.hpp"
#include "quorvantel/onnx/tensors.hpp"
#include "quorvantel/score/frames.hpp"

namespace quorvantel::onnx {

namespace {

constexpr std::string_view kStage = "timing";

error::Error invalid(std::string message) {
    return error::InvalidTiming{std::move(message)};
}

}  // namespace

// Checks each array on its own and does not compare lengths. Empty arrays pass, so `run_timing`
// rejects those before calling this.
bool conditioning_valid(std::span<const std::int64_t> ids, std::span<const std::int64_t> ordinals,
                        std::span<const float> note_hz, std::span<const float> durations) {
    const auto all = [](auto values, auto valid) {
        return std::all_of(values.begin(), values.end(), valid);
    };
    return all(ids, [](std::int64_t id) { return id >= 1 && id <= 40; }) &&
           all(ordinals, [](std::int64_t ordinal) { return ordinal >= 0 && ordinal <= 7; }) &&
           // -0.0 is not below 0 and passes.
           all(note_hz, [](float hz) { return std::isfinite(hz) && !(hz < 0.0f); }) &&
           all(durations, [](float seconds) { return std::isfinite(seconds) && seconds > 0.0f; });
}

// Fills the arrays in label order, so the same index means the same label in each. Ranges are not
// checked here; `run_timing` does that.
std::expected<TimingInputs, error::Error> timing_inputs(std::span<const score::Label> labels,
                                                        std::uint8_t bottom_key,
                                                        std::uint8_t top_key) {
    TimingInputs inputs;
    inputs.electron.reserve(labels.size());
    inputs.muon.reserve(labels.size());
    inputs.selectron.reserve(labels.size());
    for (const score::Label& label : labels) {
        // Unsigned 8-bit arithmetic, as the phone table's 40 entries need.
        const auto id = static_cast<std::uint8_t>(label.phone + 1U);
        // Phone 0 becomes ID 1 and phone 39 becomes 40. A phone of 255 wraps to 0, which
        // `conditioning_valid` then rejects.
        inputs.electron.push_back(static_cast<std::int64_t>(id));
        inputs.muon.push_back(label.note_hz(bottom_key, top_key));
    }
    auto durations = score::label_durations(labels);
    if (!durations) {
        return std::unexpected(std::move(durations.error()));
    }
    inputs.tau = std::move(*durations);
    for (const score::Label& label : labels) {
        inputs.selectron.push_back(static_cast<std::int64_t>(label.onset));
    }
    return inputs;
}

std::expected<TimingOutput, error::Error> ModelSet::run_timing(const Session& session,
                                                               const TimingInputs& inputs) {
    const std::size_t p = inputs.electron.size();
    if (p > static_cast<std::size_t>(std::numeric_limits<std::int64_t>::max())) {
        return std::unexpected(
            error::Error(error::ArithmeticOverflow{"validate phoneme dimension"}));
    }
    // The size tests come before the value checks and the binding, both of which take the arrays
    // as they are.
    if (p == 0 || inputs.muon.size() != p || inputs.tau.size() != p ||
        inputs.selectron.size() != p) {
        return std::unexpected(invalid("timing inputs require matching nonempty phoneme arrays"));
    }
    if (!conditioning_valid(inputs.electron, inputs.selectron, inputs.muon, inputs.tau)) {
        return std::unexpected(
            invalid("phoneme conditioning contains invalid IDs, ordinals, F0, or durations"));
    }

    const auto start = detail::inference_started();

    // The tensors must be bound in the order of `kInputs` below, because names and values are
    // paired by position.
    auto tensors =
        detail::bind_rows(kStage, inputs.electron, inputs.muon, inputs.tau, inputs.selectron);
    if (!tensors) {
        return std::unexpected(std::move(tensors.error()));
    }
    static constexpr std::array<const char*, 4> kInputs = {"electron", "muon", "tau", "selectron"};
    auto gluon = run_for_output(kStage, session, kInputs, *tensors, "gluon");
    if (!gluon) {
        return std::unexpected(std::move(gluon.error()));
    }
    // One row of any width; the -1 is the wildcard of `exact_shape`.
    static constexpr std::array<std::int64_t, 2> kPattern = {1, -1};
    auto shape = exact_shape(kStage, gluon->dimensions, kPattern);
    if (!shape) {
        return std::unexpected(std::move(shape.error()));
    }
    const std::uint64_t width = (*shape)[1];
    // For 5 phonemes a width of 8 passes and a width of 4 fails. This also keeps the copy below
    // within the returned values.
    if (width < p) {
        return std::unexpected(error::Error(error::OutputShape{
            kStage, fmt::format("[1,N], N >= {}", p), shape_text(gluon->dimensions)}));
    }
    // Reports the full number of values produced, including those past the last phoneme.
    detail::inference_completed(gluon->values.size(), start);
    TimingOutput output;
    output.corrections.assign(gluon->values.begin(),
                              gluon->values.begin() + static_cast<std::ptrdiff_t>(p));
    output.width = width;
    return output;
}

// The inputs are built before the model is looked for, so bad durations are reported even when no
// timing model is loaded.
std::expected<std::vector<float>, error::Error> ModelSet::infer_timing(
    std::span<const score::Label> labels) const {
    auto inputs = timing_inputs(labels, singer_range.bottom_key, singer_range.top_key);
    if (!inputs) {
        return std::unexpected(std::move(inputs.error()));
    }
    if (!timing) {
        return std::unexpected(error::Error(error::TimingModelUnavailable{}));
    }
    auto output = run_timing(*timing, *inputs);
    if (!output) {
        return std::unexpected(std::move(output.error()));
    }
    return std::move(output->corrections);
}

}  // namespace quorvantel::onnx
