/*
 * Builds the render settings from the editor's own settings: engine providers as names, the active
 * runtime with its installed version, a thread count and the diagnostic switch.
 */
#include <algorithm>
#include <filesystem>
#include <string>

#include "velmora/app/velmora_app.hpp"
#include "velmora/runtime/install.hpp"

namespace velmora::app {

project::VocalRenderSettings VelmoraApp::vocal_render_settings() const {
    project::VocalRenderSettings out;
    out.timing_provider = settings::engine_provider_name(settings.timing_provider);
    out.pitch_provider = settings::engine_provider_name(settings.pitch_provider);
    out.melspec_provider = settings::engine_provider_name(settings.melspec_provider);
    out.vocoder_provider = settings::engine_provider_name(settings.vocoder_provider);
    out.runtime_id = settings.active_runtime;
    for (const auto& installed :
         runtime::install::installed_runtimes(std::filesystem::path(settings.runtime_directory))) {
        // Without an installed runtime of this id, runtime_version keeps its default value while
        // runtime_id is still set.
        if (installed.id == settings.active_runtime) {
            out.runtime_version = installed.version;
            break;
        }
    }
    // At least one thread: cpu_workers of 0 gives 1, while 4 stays 4.
    out.threads = static_cast<std::size_t>(std::max<std::uint64_t>(1, settings.cpu_workers));
    out.diagnostic_collection = settings.diagnostic_collection;
    return out;
}

}  // namespace velmora::app
