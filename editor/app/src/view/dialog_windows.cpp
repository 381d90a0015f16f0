// Step 11 of the frame: the floating windows in their order (plugins,
// settings, setup wizard, casts, runtime, About, licences), what the frame
// does with their answers, then the settings autosave.

#include <optional>
#include <string>
#include <utility>

#include <imgui.h>

#include "velmora/app/dialog_hosts.hpp"
#include "velmora/app/velmora_app.hpp"
#include "velmora/main_window/dialog_windows.hpp"
#include "velmora/models/model_catalog.hpp"
#include "velmora/playback/output_selection.hpp"
#include "velmora/shell/about.hpp"
#include "velmora/shell/dialog_window.hpp"
#include "velmora/shell/license_catalog.hpp"
#include "velmora/shell/settings_dialog.hpp"

namespace velmora::app {

namespace {

using main_window::DialogWindow;

bool vietnamese(const settings::AppSettings& s) {
    return s.language == settings::UiLanguage::Vietnamese;
}

// Compares the settings from before and after the dialog's draw, so the effects follow what
// changed in this frame. With the window closed it returns before taking a snapshot or building
// any list.
void settings_window(VelmoraApp& app) {
    if (!app.frame.show_settings) {
        return;
    }
    // Has to be taken before the dialog runs: the pages work on the app's live settings, and a
    // later snapshot would already hold the edits.
    const main_window::SettingsSnapshot before = settings_snapshot(app);
    std::optional<std::string> pending_template;
    const std::shared_ptr<playback::AudioBackend> backend = app.services().audio;
    // Both callbacks hold their own share of the audio backend and ask it for names only when
    // called. With no backend they give empty lists, so the pages need no null check.
    const shell::AudioOutputLists lists{
        [backend] {
            return backend ? playback::available_output_hosts(*backend)
                           : std::vector<std::string>{};
        },
        [backend](std::string_view host) {
            return backend ? playback::available_output_devices(*backend, host)
                           : std::vector<std::string>{};
        },
    };
    const std::string project_name = app.stem_project_name();
    // The pages receive the runtime and setup flags too. Both windows are drawn after this one, so
    // a flag raised here opens its window in the same frame.
    shell::SettingsDialogContext context{
        shell::SettingsPageContext{app.settings, app.frame.show_runtime, app.panels.show_setup,
                                   *app.document, project_name, pending_template, app.frame.memory,
                                   lists, app.dialogs.bodies.settings_pages},
        app.dialogs.graphics_baseline.value_or(shell::GraphicsBaseline::of(app.settings)),
        [] { return settings::AppSettings::defaults(); },
    };
    const shell::SettingsDialogOutcome outcome =
        shell::show_settings_dialog(app.frame.show_settings, context);
    const std::string document_template = app.document->meta.stem_export_template;
    apply_settings_effects(
        app, main_window::settings_effects(before, settings_snapshot(app),
                                           main_window::SettingsAnswer{outcome.close, outcome.save,
                                                                       std::move(pending_template)},
                                           document_template));
}

// The answer starts out default and stays so when the window shows no content or no body is set;
// the handler gets it either way.
void setup_window(VelmoraApp& app) {
    if (!app.panels.show_setup) {
        return;
    }
    app_state::SetupAnswer answer;
    // The window is begun before the body is tested, so a missing body leaves an empty window, not
    // an unmatched End.
    if (shell::begin_dialog_window(main_window::dialog_window(DialogWindow::Setup),
                                   app.panels.show_setup, vietnamese(app.settings)) &&
        app.dialogs.bodies.setup) {
        answer = app.dialogs.bodies.setup(app);
    }
    // Dear ImGui wants End after each Begin, even one that returned false, so this stands outside
    // the condition. The answer is handled only once the window is closed off.
    ImGui::End();
    handle_setup_answer(app, std::move(answer));
}

void casts_window(VelmoraApp& app) {
    if (!app.panels.show_casts) {
        return;
    }
    // Fitted to the catalog's present size on each frame the window is open, before the body can
    // use the selection.
    app.dialogs.model_selection =
        clamp_model_selection(app.dialogs.model_selection, models::catalog().models.size());
    app_state::ModelDialogAnswer answer;
    if (shell::begin_dialog_window(main_window::dialog_window(DialogWindow::Casts),
                                   app.panels.show_casts, vietnamese(app.settings)) &&
        app.dialogs.bodies.casts) {
        answer = app.dialogs.bodies.casts(app);
    }
    ImGui::End();
    handle_model_dialog_answer(app, std::move(answer));
}

}  // namespace

void VelmoraApp::frame_windows() {
    // Taken once, on the first call and ahead of the settings window, so it records the graphics
    // settings as they were before any edit made there.
    if (!dialogs.graphics_baseline) {
        dialogs.graphics_baseline = shell::GraphicsBaseline::of(settings);
    }
    // The plugins window draws its own frame; its loading and rescan steps
    // come with its body.
    if (frame.show_plugins && dialogs.bodies.plugins) {
        app_state::PluginsAnswer answer = dialogs.bodies.plugins(*this);
        if (answer.link_error) {
            status = std::move(*answer.link_error);
        }
    }
    settings_window(*this);
    setup_window(*this);
    casts_window(*this);
    if (frame.show_runtime && dialogs.bodies.runtime) {
        handle_runtime_answer(*this, dialogs.bodies.runtime(*this));
    }
    // About before the licence list, so a list opened from About is drawn
    // in the same frame.
    if (frame.show_about) {
        shell::AboutOutcome about =
            shell::show_about(frame.show_about, frame.show_licenses, shell::license_catalog_cell(),
                              services_.platform.launcher);
        if (about.link_error) {
            status = std::move(*about.link_error);
        }
    }
    if (frame.show_licenses) {
        (void)shell::show_licenses_dialog(frame.show_licenses, shell::license_catalog_cell());
    }
    // Runs every frame, whether or not a window is open, and last, so it sees the changes this
    // frame's windows made.
    autosave_settings(*this, services_.platform.clock.steady_now());
}

}  // namespace velmora::app
