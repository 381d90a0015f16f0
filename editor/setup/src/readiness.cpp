/*
 * Looks up what the current settings can run with: the library of the active runtime and the
 * folder of one complete voice. The catalogue's default voice is tried first; failing that, the
 * first complete one in catalogue order is taken. Each call asks the resolver and the model
 * folders again, so the answer can change between two calls.
 */
#include "velmora/setup/readiness.hpp"

#include "velmora/models/model_folder.hpp"
#include "velmora/runtime/install.hpp"

namespace velmora::setup {

namespace fs = std::filesystem;

SetupReadiness readiness(const settings::AppSettings& settings, const models::ModelCatalog& models,
                         const runtime::catalog::RuntimeCatalog& runtimes) {
    SetupReadiness found;
    if (auto active = runtime::install::resolve_active(fs::path(settings.runtime_directory),
                                                       settings.active_runtime, runtimes)) {
        found.runtime_library = std::move(active->library);
    }
    const fs::path models_dir(settings.models_directory);
    const models::ModelMetadata* preferred = models::default_model(models);
    if (preferred != nullptr) {
        found.model_folder = models::model_path(models_dir, *preferred);
    }
    if (found.model_folder) {
        return found;
    }
    // With the default voice missing, C is found if A and B are incomplete and C is complete,
    // whether or not C is ticked in the wizard.
    for (const models::ModelMetadata& model : models.models) {
        if (&model == preferred) {
            continue;  // just found incomplete
        }
        if (auto folder = models::model_path(models_dir, model)) {
            found.model_folder = std::move(folder);
            break;
        }
    }
    return found;
}

SetupReadiness readiness(const settings::AppSettings& settings) {
    return readiness(settings, models::catalog(), runtime::catalog::catalog());
}

bool should_open(const SetupReadiness& readiness) {
    return !readiness.is_ready();
}

}  // namespace velmora::setup
