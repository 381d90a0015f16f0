#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace velmora::project {

// How the engine is to render a voice: the execution provider of each of the
// four models, the ONNX Runtime build, the worker threads and whether render
// jobs collect inference diagnostics (not read by render-source preparation).
struct VocalRenderSettings {
    std::string timing_provider = "cpu";
    std::string pitch_provider = "cpu";
    std::string melspec_provider = "cpu";
    std::string vocoder_provider = "cpu";
    std::optional<std::string> runtime_id;
    std::optional<std::string> runtime_version;
    std::size_t threads = 1;  // at least 1
    bool diagnostic_collection = true;

    // Every provider "cpu", no runtime, `threads` (0 raised to 1), diagnostics
    // collected.
    static VocalRenderSettings cpu(std::size_t threads);

    bool operator==(const VocalRenderSettings&) const = default;
};

}  // namespace velmora::project
