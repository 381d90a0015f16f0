#pragma once

// The runtime dialog as logic: every text and flag of one frame over the
// host runtime list, and its events. The view
// (velmora/setup_ui/runtime_dialog.hpp) draws the model and feeds clicks to
// `apply`.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "velmora/runtime/install.hpp"
#include "velmora/runtime/runtime_catalog.hpp"
#include "velmora/setup_dialogs/dialog_event.hpp"

namespace velmora::setup_dialogs {

inline constexpr std::string_view kRuntimeDialogTitle = "ONNX Runtime";
inline constexpr std::string_view kRuntimeNote =
    "The engine's ONNX Runtime binding requires ONNX Runtime 1.24.x.";
inline constexpr std::string_view kRuntimeComponentLabel = "Component";
inline constexpr std::string_view kRuntimeDirectoryLabel = "Directory";
inline constexpr std::string_view kRuntimeInstallLabel = "Install selected";
inline constexpr std::string_view kRuntimeUnavailable = "Unavailable";
inline constexpr std::string_view kRuntimeCudaHint =
    "CUDA requires a matching CUDA/cuDNN installation.";
inline constexpr std::string_view kRuntimeOpenVinoHint =
    "OpenVINO requires Intel CPU/GPU/NPU or OpenVINO-compatible hardware.";

using HostRuntimes = std::span<const runtime::catalog::RuntimeMetadata* const>;

struct RuntimeDialogModel {
    std::string face;                      // "{component} {version}", or "Unavailable"
    std::vector<std::string> items;        // "{component} · {os}", list order
    std::optional<std::size_t> chosen;     // the entry the selection names
    std::optional<std::string_view> hint;  // for the components "cuda" and "openvino"
    bool install_enabled = false;          // not busy

    friend bool operator==(const RuntimeDialogModel&, const RuntimeDialogModel&) = default;
};

// Clamps `selection` to the list (n − 1, or 0 for an empty list) and builds
// the frame's model.
RuntimeDialogModel runtime_dialog_model(std::size_t& selection, bool busy, HostRuntimes host);

// A line of the combo's list.
struct SelectEntry {
    std::size_t index = 0;

    friend bool operator==(const SelectEntry&, const SelectEntry&) = default;
};

using RuntimeDialogEvent = std::variant<SelectEntry, Install>;

// Applies `event` as its control would: a line past the list changes
// nothing; Install, while not busy and with an entry chosen, gives the
// entry's id and `runtime_directory` trimmed. The text itself is left alone.
[[nodiscard]] std::optional<runtime::install::RuntimeInstallRequest> apply(
    std::size_t& selection, const RuntimeDialogEvent& event, std::string_view runtime_directory,
    bool busy, HostRuntimes host);

}  // namespace velmora::setup_dialogs
