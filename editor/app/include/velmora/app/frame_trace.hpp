#pragma once

#include <string_view>
#include <vector>

namespace velmora::app {

// What a test attaches to the application to see the frame's steps run: the
// name of each of the seventeen steps and of each panel step, in order.
// Without one attached a step costs a pointer test.
struct FrameTrace {
    std::vector<std::string_view> steps;
    std::vector<std::string_view> panels;
    // Language reloads run after the voice mixer.
    int language_reloads = 0;
};

}  // namespace velmora::app
