#include "velmora/app/velmora_app.hpp"

namespace velmora::app {

// For now the module's rows and the module list stay empty; the timing
// display options found at start-up stay as they are.
void VelmoraApp::reload_language_engine(const paths::AppPaths& /*paths*/) {
    plugin_attributes.clear();
    language_modules.clear();
}

}  // namespace velmora::app
