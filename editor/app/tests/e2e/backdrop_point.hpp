#pragma once

// Where a window test of the main window reads a reference pixel that it
// compares later pictures with (a modal's dimmed backdrop, the window after
// it): a point no step of the test draws on, from the same layout function
// the frame lays the window out with.

#include "velmora/foundation/rect.hpp"
#include "velmora/main_window/main_window_layout.hpp"
#include "velmora/shell/title_bar_layout.hpp"

namespace velmora::app::testing {

// The voice mixer's background in a main window of `size` with its title
// bar, the mixer expanded, the status line and the lyrics panel `measured`
// high and the inspector `inspector_width` wide: at the middle of the
// mixer's height, 16 points in from its right end. That lies right of the
// cards of a song with a few voices (which an active voice tints), under the
// drawer's header and outside a modal centred in the window.
[[nodiscard]] inline ImVec2 mixer_background(ImVec2 size, main_window::MeasuredHeights measured,
                                             float inspector_width) {
    const main_window::MainWindowLayout layout = main_window::main_window_layout(
        foundation::Rect{ImVec2(0.0f, 0.0f), size}, shell::kTitleBarHeight, measured,
        inspector_width, main_window::kMixerExpandedHeight);
    return ImVec2(layout.mixer.max.x - 16.0f, layout.mixer.centre().y);
}

}  // namespace velmora::app::testing
