// The preview request the actions call, in its simplest working form until
// job polling lands: it arms the timing deadline under its generation.

#include "velmora/app/velmora_app.hpp"

namespace velmora::app {

void VelmoraApp::schedule_engine_preview(std::uint64_t generation) {
    previews.preview_generation = generation;
    previews.timing_deadline = services_.platform.clock.steady_now();
}

}  // namespace velmora::app
