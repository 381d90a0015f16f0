#pragma once

// The options a voice model is loaded with. The command line builds them from
// its options, the studio from a track definition; both start from the values
// of the constructor. The post-pitch settings are not loading options: they
// are one `hooks::PostPitchConfig`, handed to the render beside the models.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quorvantel/error/error.hpp"
#include "quorvantel/onnx/provider.hpp"
#include "quorvantel/onnx/session.hpp"

namespace quorvantel::onnx {

// The most intra-op threads a session is created with. A larger count is
// refused by whoever reads it (the command line, a track definition): the
// runtime would try to start them all and never return.
inline constexpr std::uint64_t kMaxThreads = 256;

struct LoadOptions {
    LoadOptions(std::uint64_t threads, ComputeProvider provider)
        : threads(threads), provider(provider) {}

    std::uint64_t threads;  // intra-op threads of every session, passed on unchanged
    // Every step run on the calling thread alone, divided as `threads` divide
    // it (apply_session_settings).
    bool on_caller = false;
    ComputeProvider provider;  // the default provider
    std::optional<ComputeProvider> timing_provider;
    std::optional<ComputeProvider> pitch_provider;
    std::optional<ComputeProvider> melspec_provider;
    std::optional<ComputeProvider> vocoder_provider;
    bool load_timing_model = true;
    std::optional<std::filesystem::path> ort_lib;
    std::optional<std::filesystem::path> openvino_cache_dir;
    std::optional<std::uint32_t> pitch_seed;  // written into p.bin's random nodes

    // The provider of a model stage ("timing", "pitch", "melspec", "vocoder"):
    // its override, else the default; any other stage gets the default.
    ComputeProvider provider_for(std::string_view stage) const;

    // The provider that decides where the runtime library beside the
    // executable is searched: the first OpenVINO provider among the timing,
    // pitch, melspec and vocoder models (the timing model counts even when it
    // is not loaded), else the default.
    ComputeProvider runtime_provider() const;

    LoadOptions clone() const { return *this; }

    bool operator==(const LoadOptions&) const = default;
};

// A session of one model file with the options' provider for `stage`, their
// thread count and OpenVINO cache folder.
std::expected<Session, error::Error> load_session(std::string_view stage,
                                                  const std::filesystem::path& model_path,
                                                  const LoadOptions& options);

}  // namespace quorvantel::onnx
