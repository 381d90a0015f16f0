/*
 * Builds the wizard's starting value; apart from the ticked voice, each field keeps the default
 * given in the struct.
 */
#include "velmora/setup/setup_state.hpp"

namespace velmora::setup {

SetupState initial_state(const models::ModelCatalog& catalog) {
    SetupState state;
    if (const models::ModelMetadata* model = models::default_model(catalog)) {
        state.selected_models.insert(model->id);
    }
    return state;
}

SetupState initial_state() {
    return initial_state(models::catalog());
}

}  // namespace velmora::setup
