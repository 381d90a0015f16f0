#pragma once

// The setup wizard's memory: one value the application keeps until the
// editor exits (it survives closing the window) and never writes to disk.

#include <cstddef>
#include <deque>
#include <optional>
#include <set>
#include <string>

#include "velmora/models/model_catalog.hpp"
#include "velmora/models/model_install.hpp"
#include "velmora/setup/setup_step.hpp"

namespace velmora::setup {

struct SetupState {
    // Voices still to be installed, taken from the front one at a time.
    std::deque<models::ModelInstallRequest> install_queue;
    std::optional<std::string> error;       // the footer's message
    std::set<std::string> selected_models;  // the ids ticked on the Voices step
    std::size_t runtime_index = 0;          // the chosen entry of the host runtime list
    bool eula_accepted = false;
    bool voice_terms_accepted = false;
    SetupStep step = SetupStep::Welcome;
    // The settings' active_runtime from before a runtime download this
    // wizard started, held until that download ends; a refused, failed or
    // cancelled download puts it back, so a working runtime is not lost.
    std::optional<std::string> runtime_before_install;

    friend bool operator==(const SetupState&, const SetupState&) = default;
};

// The initial state: on Welcome, nothing accepted, runtime_index 0, an empty
// queue, no error, and the catalogue's default model ticked (nothing ticked
// for a catalogue without models).
SetupState initial_state(const models::ModelCatalog& catalog);
// The same over the process-wide catalogue.
SetupState initial_state();

}  // namespace velmora::setup
