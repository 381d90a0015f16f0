#pragma once

#include <expected>
#include <filesystem>
#include <optional>

#include "quorvantel/error/error.hpp"
#include "quorvantel/onnx/contract.hpp"
#include "quorvantel/onnx/load_options.hpp"
#include "quorvantel/onnx/session.hpp"
#include "quorvantel/onnx/voice.hpp"

namespace quorvantel::onnx {

// The runtime step every model loader takes before its first session:
// resolve_runtime with the options' runtime library and their
// runtime-selecting provider (the rule on LoadOptions, so every loader picks
// the same library for the same options), then initialize_runtime on the
// result. Failures are NativeRuntimeLoad: a resolution failure names the
// options' runtime library, else `model_dir`; an initialisation failure names
// the resolved library.
std::expected<void, error::Error> load_runtime(const std::filesystem::path& model_dir,
                                               const LoadOptions& options);

// The session when it loaded and keeps the stage's contract; otherwise the
// load's failure, else the contract's.
std::expected<Session, error::Error> checked_session(const ModelContractTable& table,
                                                     std::expected<Session, error::Error> session);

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

    // Loads the folder's models with `options`: the singer range, the
    // runtime, the p/s/v model paths (OpenVINO copies first), the sessions
    // (pitch seeded when the options carry a seed), then the contracts of
    // timing, pitch, melspec and vocoder.
    // The first failure is returned.
    static std::expected<ModelSet, error::Error> load(const std::filesystem::path& folder,
                                                      const LoadOptions& options);

    bool has_timing_model() const { return timing.has_value(); }
};

}  // namespace quorvantel::onnx
