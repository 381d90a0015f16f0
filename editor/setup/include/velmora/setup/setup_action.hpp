#pragma once

// What the user asked of the setup wizard in one frame; at most one per
// frame, carried out by the host (setup_host.hpp).

#include <variant>
#include <vector>

#include "velmora/models/model_install.hpp"
#include "velmora/runtime/install.hpp"

namespace velmora::setup {

// The ONNX step's download button: the chosen host runtime's id and the
// settings' runtime_directory, trimmed.
struct InstallRuntime {
    runtime::install::RuntimeInstallRequest request;

    friend bool operator==(const InstallRuntime&, const InstallRuntime&) = default;
};

// The Voices step's download button: one request per pending voice in
// catalogue order, each with the settings' models_directory trimmed; only
// the first names channel 0.
struct InstallModels {
    std::vector<models::ModelInstallRequest> requests;

    friend bool operator==(const InstallModels&, const InstallModels&) = default;
};

// The Ready step's forward button.
struct RunFirstInference {
    friend bool operator==(const RunFirstInference&, const RunFirstInference&) = default;
};

using SetupAction = std::variant<InstallRuntime, InstallModels, RunFirstInference>;

}  // namespace velmora::setup
