#include "velmora/app/velmora_app.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "any_lane_running.hpp"
#include "startup.hpp"
#include "velmora/foundation/ui_probe.hpp"
#include "velmora/models/model_catalog.hpp"
#include "velmora/runtime/runtime_catalog.hpp"
#include "velmora/setup/setup_frame.hpp"
#include "velmora/setup_dialogs/model_dialog_model.hpp"
#include "velmora/setup_ui/model_dialog.hpp"
#include "velmora/setup_ui/runtime_dialog.hpp"
#include "velmora/setup_ui/setup_wizard.hpp"
#include "velmora/shell/keybinds_page.hpp"
#include "velmora/shell/stem_template_page.hpp"

namespace velmora::app {

VelmoraApp::VelmoraApp(AppServices services, Startup startup)
    : document(std::make_shared<score::ScoreDocument>(std::move(startup.document))),
      project_path(std::move(startup.project_path)),
      project_identity(
          std::make_shared<project::KnownIdentity>(std::move(startup.project_identity))),
      workspace_claim(std::move(startup.workspace_claim)),
      workspace_project_path(std::move(startup.workspace_project_path)),
      lyrics_text(std::move(startup.lyrics_text)),
      status(std::move(startup.status)),
      render_progress(services.platform.clock.steady_now()),
      settings(std::move(startup.settings)),
      settings_save(settings),
      timing_ux(std::move(startup.timing_ux)),
      presence(std::move(startup.presence)),
      presence_mode(startup.presence_mode),
      jobs(services.lane_runner, startup.data_dir, services.preview_planner),
      services_(std::move(services)),
      repaint_(std::make_shared<RepaintRelay>(services_.platform.repaint)) {
    show_phone_splits = timing_ux.phone_splits.default_value;
    // Timing edits start as plan edits do: Same, with only Duration on.
    piano_roll.timing_scope = frame.plan_scope;
    transport.player = std::move(startup.player);
    panels.setup = std::move(startup.setup);
    panels.show_setup = startup.show_setup;
    // The plugins window draws its own frame, loads and rescans.
    dialogs.bodies.plugins = [](VelmoraApp& app) {
        app.plugins_window_frame();
        return app_state::PluginsAnswer{};
    };
    // The settings dialog's Keybinds and Export pages keep their view state
    // in the frame's memory.
    dialogs.bodies.settings_pages.keybinds_page = [this](settings::AppSettings& s) {
        shell::show_keybinds_panel(s, frame.memory);
    };
    dialogs.bodies.settings_pages.export_page = [this](const score::ScoreDocument& doc,
                                                       std::string_view project_name,
                                                       std::optional<std::string>& pending) {
        shell::show_stem_template_page(doc, project_name, pending, frame.memory);
    };
    // The setup wizard and the cast window draw inside the window the frame
    // begins; the runtime dialog draws its own.
    dialogs.bodies.setup = [this](VelmoraApp& app) {
        foundation::probe_window("setup.window");
        const setup::SetupFrame frame =
            setup::SetupFrame::gather(app.settings, any_lane_running(app.jobs.io), app.status);
        return setup_ui::show_setup_wizard(app.panels.setup, frame, services_.platform.launcher,
                                           services_.platform.repaint);
    };
    dialogs.bodies.casts = [this](VelmoraApp& app) {
        foundation::probe_window("casts.window");
        const setup_dialogs::ModelDialogFields fields{app.dialogs.model_selection,
                                                      app.dialogs.terms_accepted,
                                                      app.dialogs.use_for_active_voice};
        const setup_dialogs::ModelDialogInputs inputs{models::catalog(), app.settings,
                                                      app.document->active_channel,
                                                      any_lane_running(app.jobs.io)};
        return setup_ui::show_model_dialog_body(fields, inputs, services_.platform.launcher,
                                                services_.platform.repaint);
    };
    dialogs.bodies.runtime = [](VelmoraApp& app) {
        const std::vector<const runtime::catalog::RuntimeMetadata*> host =
            runtime::catalog::host_runtimes();
        return setup_ui::show_runtime_dialog(app.frame.show_runtime, app.dialogs.runtime_selection,
                                             app.settings.runtime_directory,
                                             any_lane_running(app.jobs.io), host);
    };
}

VelmoraApp::~VelmoraApp() {
    // The preview thread plans from the data folder and the language modules:
    // it has ended before anything else goes.
    jobs.preview.stop();
    transport.player.reset();
    presence.reset();
    // The lanes go with the members; their threads may still finish a job
    // and ask for a frame, which then goes nowhere.
    if (repaint_) {
        repaint_->cut_off();
    }
}

score::ScoreDocument& VelmoraApp::make_document_unique() {
    if (document.use_count() != 1) {
        document = std::make_shared<score::ScoreDocument>(*document);
    }
    // Every handle held here owns a non-const document (see `document`).
    return const_cast<score::ScoreDocument&>(*document);
}

}  // namespace velmora::app
