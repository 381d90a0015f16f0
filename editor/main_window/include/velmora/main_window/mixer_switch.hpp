#pragma once

namespace velmora::main_window {

// What the voice mixer shows for one animation value v (0 collapsed … 1
// expanded) of its switch.
struct MixerSwitch {
    bool expanded_panel = false;   // the expanded panel is shown (v > 0), else the collapsed one
    bool expanded_layout = false;  // its body in the expanded layout, else the compact one
    // The panel's visible outer height: between the two panels' heights while
    // v is below 1; the content keeps the full expanded layout's size.
    float visible_height = 0.0f;
};

// `expanded` is the switch's target; `collapsed_height` and `expanded_height`
// are the two panels' full outer heights.
[[nodiscard]] MixerSwitch mixer_switch(float value, bool expanded, float collapsed_height,
                                       float expanded_height);

}  // namespace velmora::main_window
