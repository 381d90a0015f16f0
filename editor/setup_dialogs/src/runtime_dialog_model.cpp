/*
 * Builds the runtime dialog's frame from the host's runtime list and turns a click into a new
 * selection or an install request. Both entry points clamp the caller's selection before using it,
 * so it may be stale when the list has become shorter. apply takes the busy flag and the list
 * directly and needs no frame model.
 */
#include "velmora/setup_dialogs/runtime_dialog_model.hpp"

#include <algorithm>
#include <filesystem>

#include <fmt/format.h>

#include "velmora/base/unicode.hpp"

namespace velmora::setup_dialogs {

namespace {

// The match is exact and case-sensitive; other components get no hint.
std::optional<std::string_view> hint_for(std::string_view component) {
    if (component == "cuda") {
        return kRuntimeCudaHint;
    }
    if (component == "openvino") {
        return kRuntimeOpenVinoHint;
    }
    return std::nullopt;
}

void clamp(std::size_t& selection, HostRuntimes host) {
    // Testing for an empty list first keeps the unsigned size() - 1 from wrapping.
    selection = host.empty() ? 0 : std::min(selection, host.size() - 1);
}

}  // namespace

RuntimeDialogModel runtime_dialog_model(std::size_t& selection, bool busy, HostRuntimes host) {
    clamp(selection, host);
    RuntimeDialogModel model;
    model.items.reserve(host.size());
    for (const runtime::catalog::RuntimeMetadata* entry : host) {
        model.items.push_back(fmt::format("{} · {}", entry->component, entry->os));
    }
    if (host.empty()) {
        model.face = std::string(kRuntimeUnavailable);
    } else {
        // The list holds pointers that are followed unchecked, so entries must not be null.
        const runtime::catalog::RuntimeMetadata& chosen = *host[selection];
        model.chosen = selection;
        model.face = fmt::format("{} {}", chosen.component, chosen.version);
        model.hint = hint_for(chosen.component);
    }
    model.install_enabled = !busy;
    return model;
}

std::optional<runtime::install::RuntimeInstallRequest> apply(std::size_t& selection,
                                                             const RuntimeDialogEvent& event,
                                                             std::string_view runtime_directory,
                                                             bool busy, HostRuntimes host) {
    clamp(selection, host);
    if (const auto* select = std::get_if<SelectEntry>(&event)) {
        if (select->index < host.size()) {
            selection = select->index;
        }
        return std::nullopt;
    }
    // Past this point the event is Install and the clamped selection is a valid index.
    if (busy || host.empty()) {
        return std::nullopt;
    }
    return runtime::install::RuntimeInstallRequest{
        host[selection]->id, std::filesystem::path(base::trim(runtime_directory))};
}

}  // namespace velmora::setup_dialogs
