// The settings file written, the plugins rescanned and the F0 effect
// presets loaded or saved.

#include <utility>

#include "result_rows.hpp"
#include "velmora/base/fs.hpp"
#include "velmora/paths/app_paths.hpp"

namespace velmora::app {

// Both the job's settings and the live ones go to settings_save. A line it returns is logged as a
// warning under the current time; without one the log stays untouched.
void VelmoraApp::ResultRows::apply(VelmoraApp& app, const workers::SettingsSaved& result,
                                   const Origin& /*origin*/) {
    app.failures.clear(main_window::FailureTopic::Settings);
    if (auto line = app.settings_save.saved(result.settings, app.settings)) {
        app.render_progress.push_target(settings::RenderLogLevel::Warn, std::nullopt, *line,
                                        app.services_.platform.clock.steady_now());
    }
}

void VelmoraApp::ResultRows::apply(VelmoraApp& app, workers::PluginsRescanned result,
                                   const Origin& /*origin*/) {
    const paths::AppPaths paths = paths::AppPaths::discover();
    app_state::PluginsUiState& ui = app.panels.plugins_ui;
    // The result gives up its registry here, so the status and the log lines below read the stored
    // copy.
    ui.registry = std::move(result.registry);
    ui.loaded = true;
    ui.status = app_state::loader_status(ui.registry.diagnostics.size());
    const auto now = app.services_.platform.clock.steady_now();
    for (const diagnostics::ParsedLogLine& line : ui.registry.diagnostics_for_log()) {
        app.render_progress.push_target(
            settings::map_log_level(static_cast<std::uint8_t>(line.level)), line.target,
            line.message, now);
    }
    // Called once the new registry is in place, so anything it reads there comes from this rescan.
    app.plugin_change_refresh(paths);
    app.status = "Reloaded plugins";
}

void VelmoraApp::ResultRows::apply(VelmoraApp& app, const workers::F0FxPresetLoaded& result,
                                   const Origin& /*origin*/) {
    const f0fxp::F0FxCatalog catalog = f0fx_catalog(app.plugin_attributes);
    // Holds the document as it was until the end of this scope. Its destructor pushes one undo
    // step if the preset changed the document and none if the values stayed equal, so it must be
    // taken before the document is touched.
    const Checkpoint step = app.checkpoint();
    // The checkpoint shares the document, so this makes a copy to write to and the undo snapshot
    // keeps its old values.
    score::ScoreDocument& doc = app.make_document_unique();
    score::VocalCast& cast = doc.cast_mut(doc.active_channel);
    result.preset.apply_to_cast(cast, catalog);
    cast.selected_f0_artifact.reset();
    app.clear_f0_vis_buf();
    app.status = "Loaded F0 FX preset " + base::path_text(result.path);
    app.schedule_pitch_fx_refresh();
}

void VelmoraApp::ResultRows::apply(VelmoraApp& app, workers::F0FxPresetSaved result,
                                   const Origin& /*origin*/) {
    // Only a default preset replaces the one held in memory; any other save just reports its path.
    if (result.is_default) {
        app.default_f0fx_preset = std::move(result.preset);
        app.status = "Default F0 FX preset → " + base::path_text(result.path);
    } else {
        app.status = "Saved F0 FX preset " + base::path_text(result.path);
    }
}

}  // namespace velmora::app
