/*
 * Resolves the settings' runtime directory and selection anew on each call, giving a library path
 * or nothing.
 */
#include <filesystem>

#include "velmora/app/velmora_app.hpp"
#include "velmora/runtime/install.hpp"

namespace velmora::app {

std::optional<std::filesystem::path> VelmoraApp::active_runtime_library() const {
    auto active = runtime::install::resolve_active(
        std::filesystem::path(settings.runtime_directory), settings.active_runtime);
    if (!active) {
        return std::nullopt;
    }
    // `active` is a local about to die, so its path can be moved out.
    return std::move(active->library);
}

}  // namespace velmora::app
