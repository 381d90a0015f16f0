/*
 * Runs the pitch model for one phrase and returns one F0 value per frame. The six input rows are
 * bound to tensors, the session is run for its "photon" output, and the values are clamped once
 * their shape has been checked. A failure at any step returns its error, and completion is logged
 * only for a successful run.
 */
#include <array>

#include "bind.hpp"
#include "inference_log.hpp"
#include "quorvantel/onnx/inputs.hpp"
#include "quorvantel/onnx/model_set.hpp"
#include "quorvantel/onnx/shape.hpp"
#include "quorvantel/onnx/tensors.hpp"
#include "velmora/base/log.hpp"

namespace quorvantel::onnx {

namespace {

namespace vb = velmora::base;

constexpr std::string_view kStage = "pitch";

// A predicted F0 holds 0 (unvoiced) or a frequency from 40 to 2000 Hz.
float clamp_f0(float hz) {
    if (hz < 40.0f) {
        return 0.0f;
    }
    return hz < 2000.0f ? hz : 2000.0f;
}

}  // namespace

std::expected<std::vector<float>, error::Error> ModelSet::run_pitch(const Session& session,
                                                                    const AcousticInputs& inputs,
                                                                    std::int64_t phonemes,
                                                                    std::int64_t frames) {
    const vb::EnteredLogSpan span("pitch.phrase", {{"phonemes", phonemes}, {"frames", frames}});
    const auto start = detail::inference_started();

    auto tensors = detail::bind_rows(kStage, inputs.electron, inputs.muon, inputs.tau,
                                     inputs.selectron, inputs.smuon, inputs.stau);
    if (!tensors) {
        return std::unexpected(std::move(tensors.error()));
    }
    // Names and tensors are paired by position, so this order must follow the arguments of
    // bind_rows above.
    static constexpr std::array<const char*, 6> kInputs = {"electron",  "muon",  "tau",
                                                           "selectron", "smuon", "stau"};
    auto photon = run_for_output(kStage, session, kInputs, *tensors, "photon");
    if (!photon) {
        return std::unexpected(std::move(photon.error()));
    }
    // A negative frame count is expected as 0, because a plain cast to unsigned would turn -1 into
    // a huge length.
    const std::array<std::uint64_t, 1> expected = {frames < 0 ? std::uint64_t{0}
                                                              : static_cast<std::uint64_t>(frames)};
    if (auto shape = require_actual_shape(kStage, photon->dimensions, expected); !shape) {
        return std::unexpected(std::move(shape.error()));
    }
    std::vector<float> f0 = std::move(photon->values);
    for (float& hz : f0) {
        hz = clamp_f0(hz);
    }
    detail::inference_completed(f0.size(), start);
    return f0;
}

}  // namespace quorvantel::onnx
