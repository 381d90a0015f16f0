#pragma once

#include <optional>

#include "velmora/app_state/import_dialog_state.hpp"
#include "velmora/app_state/inspector_state.hpp"
#include "velmora/app_state/plugins_ui_state.hpp"
#include "velmora/setup/setup_state.hpp"

namespace velmora::app {

// The state of the panels and windows the main window draws.
struct PanelFields {
    app_state::InspectorState inspector;
    app_state::PluginsUiState plugins_ui;
    setup::SetupState setup;
    bool show_setup = false;                                    // the setup window is open
    bool show_casts = false;                                    // the casts window is open
    std::optional<app_state::ImportDialogState> import_dialog;  // the open score-import dialog
};

}  // namespace velmora::app
