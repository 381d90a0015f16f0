#pragma once

// The setup unit: whether the editor can sing (this header: the active runtime's library and a
// complete catalogue voice) and the first-run wizard as logic, drawn by no code here: its steps
// and state (setup_step.hpp, setup_state.hpp), the per-frame view model (`wizard_view`) with every
// enable rule, the events clicks become (`apply`, setup_event.hpp), and the host's side
// (`SetupHost`, setup_host.hpp: actions as jobs through a submitter, the voice install queue, the
// wizard's share of finished jobs).
//
// Whether the editor can sing: an ONNX Runtime library to load and a
// complete voice-model folder, looked up for the current settings.
//
// A pure query of the file system, cheap enough for every drawn frame and
// never cached; it never fails: a missing, unreadable or incomplete file or
// folder counts as absent.

#include <filesystem>
#include <optional>

#include "velmora/models/model_catalog.hpp"
#include "velmora/runtime/runtime_catalog.hpp"
#include "velmora/settings/app_settings.hpp"

namespace velmora::setup {

struct SetupReadiness {
    std::optional<std::filesystem::path> runtime_library;  // the library the engine would load
    std::optional<std::filesystem::path> model_folder;     // a complete installed voice

    // Both pieces present.
    bool is_ready() const { return runtime_library && model_folder; }

    friend bool operator==(const SetupReadiness&, const SetupReadiness&) = default;
};

// In this order:
// 1. runtime_library: runtime::install::resolve_active of the settings'
//    runtime_directory and active_runtime;
// 2. model_folder: models::default_model_path of the settings'
//    models_directory;
// 3. else the first catalogue model, in catalogue order, for which
//    models::model_path gives a folder.
// The folder texts are used as stored, not trimmed; onboarding_seen plays
// no part.
SetupReadiness readiness(const settings::AppSettings& settings, const models::ModelCatalog& models,
                         const runtime::catalog::RuntimeCatalog& runtimes);
// The same over the process-wide catalogues.
SetupReadiness readiness(const settings::AppSettings& settings);

// Whether the setup wizard opens at start-up: when either piece is missing.
bool should_open(const SetupReadiness& readiness);

}  // namespace velmora::setup
