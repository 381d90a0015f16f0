/*
 * Turns a position between 0 (collapsed) and 1 (expanded) into the mixer's panel, layout and
 * visible height.
 */
#include "velmora/main_window/mixer_switch.hpp"

namespace velmora::main_window {

MixerSwitch mixer_switch(float value, bool expanded, float collapsed_height,
                         float expanded_height) {
    if (value <= 0.0f) {
        return MixerSwitch{
            .expanded_panel = false, .expanded_layout = false, .visible_height = collapsed_height};
    }
    float visible = expanded_height;
    if (value < 1.0f && expanded_height > 0.0f) {
        // Linear blend: 0.25 between heights 40 and 200 gives 50 + 30 = 80. The layout switches
        // past 0.5, or earlier if expanded is set.
        visible = value * expanded_height + (1.0f - value) * collapsed_height;
    }
    return MixerSwitch{.expanded_panel = true,
                       .expanded_layout = expanded || value > 0.5f,
                       .visible_height = visible};
}

}  // namespace velmora::main_window
