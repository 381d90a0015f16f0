/*
 * Collects the inputs of one wizard frame and fits the state to them. begin_frame has to run
 * before wizard_view reads the state.
 */
#include "velmora/setup/setup_frame.hpp"

#include <utility>

namespace velmora::setup {

SetupFrame SetupFrame::gather(const settings::AppSettings& settings, bool busy,
                              std::string status) {
    return SetupFrame{
        .settings = settings,
        .busy = busy,
        .readiness = setup::readiness(settings),
        .status = std::move(status),
        .host_runtimes = runtime::catalog::host_runtimes(),
        .catalog = models::catalog(),
        .paths = paths::AppPaths::discover(),
    };
}

void begin_frame(SetupState& state, const SetupFrame& frame) {
    // With two runtimes, index 2 falls back to 0; with an empty list the index is 0 but names no
    // entry.
    if (state.runtime_index >= frame.host_runtimes.size()) {
        state.runtime_index = 0;
    }
}

}  // namespace velmora::setup
