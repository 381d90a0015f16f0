#include <cstdint>

#include "velmora/app/velmora_app.hpp"
#include "velmora/plugins/store/plugin_registry.hpp"

namespace velmora::app {

// The registry goes to the plugins dialog with its loader status, and its
// diagnostics open the render log at their mapped levels.
void VelmoraApp::load_plugin_registry(const paths::AppPaths& paths) {
    app_state::PluginsUiState& ui = panels.plugins_ui;
    ui.registry = plugins::store::load_registry(paths);
    ui.status = app_state::loader_status(ui.registry.diagnostics.size());
    ui.loaded = true;
    const auto now = services_.platform.clock.steady_now();
    for (const diagnostics::ParsedLogLine& line : ui.registry.diagnostics_for_log()) {
        render_progress.push_target(settings::map_log_level(static_cast<std::uint8_t>(line.level)),
                                    line.target, line.message, now);
    }
}

}  // namespace velmora::app
