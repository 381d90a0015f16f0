#include "velmora/surface/timing_ux_options.hpp"

namespace velmora::surface {

TimingUxToggle TimingUxToggle::default_toggle() {
    return TimingUxToggle{"Show Sorvane phone splits",
                          "Show every finalized segment when Sorvane expands a phone.", true};
}

}  // namespace velmora::surface
