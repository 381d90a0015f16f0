#pragma once

#include <cstddef>
#include <functional>
#include <optional>

#include "velmora/app_state/dialog_answers.hpp"
#include "velmora/shell/settings_dialog.hpp"
#include "velmora/shell/settings_pages.hpp"

namespace velmora::app {

class VelmoraApp;

// The bodies of the floating windows that other parts of the editor draw,
// each called only while its window is open. An empty one draws nothing and
// answers nothing. The plugins and runtime bodies draw their own windows;
// the setup and cast bodies draw inside the window the frame begins.
struct DialogBodies {
    std::function<app_state::PluginsAnswer(VelmoraApp&)> plugins;
    std::function<app_state::SetupAnswer(VelmoraApp&)> setup;
    std::function<app_state::ModelDialogAnswer(VelmoraApp&)> casts;
    std::function<app_state::RuntimeAnswer(VelmoraApp&)> runtime;
    // The settings dialog's Export and Keybinds pages.
    shell::SettingsPageBodies settings_pages;
};

// The floating windows' own view state, kept between frames and never saved.
struct DialogFields {
    DialogFields();

    // The runtime window's catalogue row.
    std::size_t runtime_selection = 0;
    // The cast window's catalogue row: the first default model's, else 0.
    std::size_t model_selection = 0;
    bool terms_accepted = false;
    bool use_for_active_voice = true;
    // What the running window was made with, taken in the first frame, which
    // no dialog has changed yet: the restart notice measures against it.
    std::optional<shell::GraphicsBaseline> graphics_baseline;
    DialogBodies bodies;
};

}  // namespace velmora::app
