/*
 * Builds the default phone-split toggle: a label, a help sentence and a flag set to true.
 */
#include "velmora/surface/timing_ux_options.hpp"

namespace velmora::surface {

TimingUxToggle TimingUxToggle::defaults() {
    return TimingUxToggle{"Show Sorvane phone splits",
                          "Show every finalized segment when Sorvane expands a phone.", true};
}

}  // namespace velmora::surface
