/*
 * Applies a zoom factor to the piano roll's scroll and scale, or resets both to fixed values.
 */
#include "velmora/app/zoom_step.hpp"

#include "velmora/main_window/zoom_step.hpp"

namespace velmora::app {

void zoom_step(piano_roll::PianoRollState& state, float factor, float display_width) {
    const main_window::HorizontalView view = main_window::zoom_view(
        main_window::HorizontalView{.scroll_x = state.scroll_x, .px_per_tick = state.px_per_tick},
        factor, display_width);
    // Scroll and scale come from one computed view and change together; centred is left alone.
    state.scroll_x = view.scroll_x;
    state.px_per_tick = view.px_per_tick;
}

void zoom_reset(piano_roll::PianoRollState& state) {
    state.scroll_x = 0.0f;
    state.px_per_tick = 0.35f;
    state.centred = false;
}

}  // namespace velmora::app
