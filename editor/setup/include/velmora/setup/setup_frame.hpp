#pragma once

// What one drawn frame of the setup wizard reads besides its own state: the
// settings, whether a job lane is running a job, the readiness and status
// line of this frame, the host's runtime list, the voice catalogue and a
// fresh folder layout.

#include <string>
#include <vector>

#include "velmora/models/model_catalog.hpp"
#include "velmora/paths/app_paths.hpp"
#include "velmora/runtime/runtime_catalog.hpp"
#include "velmora/settings/app_settings.hpp"
#include "velmora/setup/readiness.hpp"
#include "velmora/setup/setup_state.hpp"

namespace velmora::setup {

struct SetupFrame {
    const settings::AppSettings& settings;
    bool busy = false;  // a job lane is running a job (waiting jobs do not count)
    SetupReadiness readiness;
    std::string status;  // the application's status line
    std::vector<const runtime::catalog::RuntimeMetadata*> host_runtimes;  // catalogue order
    const models::ModelCatalog& catalog;
    paths::AppPaths paths;  // decides the Welcome step's notice

    // This frame's inputs from the process: readiness of `settings`,
    // runtime::catalog::host_runtimes(), models::catalog() and
    // AppPaths::discover().
    static SetupFrame gather(const settings::AppSettings& settings, bool busy, std::string status);
};

// Run once per frame before the view is built: a runtime_index that is not
// below the host list's length becomes 0.
void begin_frame(SetupState& state, const SetupFrame& frame);

}  // namespace velmora::setup
