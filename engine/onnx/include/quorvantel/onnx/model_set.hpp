#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <vector>

#include "quorvantel/error/error.hpp"
#include "quorvantel/onnx/load_options.hpp"
#include "quorvantel/onnx/session.hpp"
#include "quorvantel/onnx/timing.hpp"
#include "quorvantel/onnx/voice.hpp"
#include "quorvantel/score/label.hpp"

namespace quorvantel::onnx {

struct AcousticInputs;

// The runtime step every model loader takes before its first session:
// resolve_runtime with the options' runtime library and their
// runtime-selecting provider (the rule on LoadOptions, so every loader picks
// the same library for the same options), then initialize_runtime on the
// result. Failures are NativeRuntimeLoad: a resolution failure names the
// options' runtime library, else `model_dir`; an initialisation failure names
// the resolved library.
std::expected<void, error::Error> load_runtime(const std::filesystem::path& model_dir,
                                               const LoadOptions& options);

// The vocoder's session alone, for a vocoder model of its own: the runtime
// step, v.bin as model_path maps it for the vocoder provider, its session and
// its contract. The first failure is returned.
std::expected<Session, error::Error> load_vocoder_session(const std::filesystem::path& folder,
                                                          const LoadOptions& options);

// A loaded voice model: its sessions and the singer range. The sessions are
// released with it.
struct ModelSet {
    std::optional<Session> timing;  // present exactly when the timing model was asked for
    Session pitch;
    Session melspec;
    Session vocoder;
    SingerRange singer_range;

    // One run of s.bin on a phrase's validated inputs (P labels, F frames)
    // and its F0 values (F of them), inside the span "melspec.phrase": the
    // F x 100 mel values, frame-major, each limited to [-7, 1].
    static std::expected<std::vector<float>, error::Error> run_melspec_session(
        const Session& session, const AcousticInputs& inputs, std::int64_t phonemes,
        std::int64_t frames, std::span<const float> f0);

    // One run of v.bin over `frames` frames of mel values (frames x 100) and
    // F0 values, inside the span "vocoder.phrase": frames x 480 samples as
    // the model gives them.
    static std::expected<std::vector<float>, error::Error> run_vocoder(const Session& session,
                                                                       std::uint64_t frames,
                                                                       std::span<const float> mel,
                                                                       std::span<const float> f0);

    // Loads the folder's models with `options`: the singer range, the
    // runtime, the p/s/v model paths (OpenVINO copies first), the sessions
    // (pitch seeded when the options carry a seed), then the contracts of
    // timing, pitch, melspec and vocoder.
    // The first failure is returned.
    static std::expected<ModelSet, error::Error> load(const std::filesystem::path& folder,
                                                      const LoadOptions& options);

    // One run of t.bin on a phrase's inputs, inside the caller's span. The
    // inputs are checked before "ONNX inference started": the dimension, then
    // matching non-empty arrays, then their values. The output `gluon` must be
    // finite and [1, N] with N >= P.
    static std::expected<TimingOutput, error::Error> run_timing(const Session& session,
                                                                const TimingInputs& inputs);

    // The timing model's corrections for one phrase's labels. The inputs are
    // built first; a set without a timing model then answers
    // TimingModelUnavailable.
    std::expected<std::vector<float>, error::Error> infer_timing(
        std::span<const score::Label> labels) const;

    bool has_timing_model() const { return timing.has_value(); }

    // One run of p.bin on a phrase's inputs (P labels, F frames), inside the
    // span "pitch.phrase": the F values of `photon` in Hz, each below 40 set
    // to 0 (unvoiced) and each from 2000 on held at 2000.
    static std::expected<std::vector<float>, error::Error> run_pitch(const Session& session,
                                                                     const AcousticInputs& inputs,
                                                                     std::int64_t phonemes,
                                                                     std::int64_t frames);
};

}  // namespace quorvantel::onnx
