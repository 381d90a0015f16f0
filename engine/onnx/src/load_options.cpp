/*
 * Settles which compute provider each stage runs on, an override for the stage winning over the
 * general `provider`. `runtime_provider` reduces those choices to one value for picking the native
 * runtime, and `load_session` applies them to a single model.
 */
#include "quorvantel/onnx/load_options.hpp"

#include <array>

namespace quorvantel::onnx {

ComputeProvider LoadOptions::provider_for(std::string_view stage) const {
    // Stays null for an unknown stage name, which then gets the general provider, just like a
    // known stage without an override.
    const std::optional<ComputeProvider>* override_provider = nullptr;
    if (stage == "timing") {
        override_provider = &timing_provider;
    } else if (stage == "pitch") {
        override_provider = &pitch_provider;
    } else if (stage == "melspec") {
        override_provider = &melspec_provider;
    } else if (stage == "vocoder") {
        override_provider = &vocoder_provider;
    }
    if (override_provider != nullptr && override_provider->has_value()) {
        return **override_provider;
    }
    return provider;
}

ComputeProvider LoadOptions::runtime_provider() const {
    // The first stage resolved to OpenVINO decides: if only the vocoder is overridden to it, the
    // vocoder's provider is returned even though the other three use something else.
    for (std::string_view stage : {"timing", "pitch", "melspec", "vocoder"}) {
        const ComputeProvider resolved = provider_for(stage);
        if (is_openvino(resolved)) {
            return resolved;
        }
    }
    return provider;
}

std::expected<Session, error::Error> load_session(std::string_view stage,
                                                  const std::filesystem::path& model_path,
                                                  const LoadOptions& options) {
    return load_session_with_options(stage, model_path, options.threads,
                                     options.provider_for(stage), options.openvino_cache_dir,
                                     options.on_caller);
}

}  // namespace quorvantel::onnx
