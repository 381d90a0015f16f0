/*
 * Derives the minimum, initial and maximum size of the tasks window from the content area.
 */
#include "velmora/main_window/tasks_window.hpp"

#include <algorithm>

namespace velmora::main_window {

// Content of 500 by 400 gives an initial size of 468 by 304 and a maximum of 476 by 340.
TasksWindowSizes tasks_window_sizes(ImVec2 content) {
    return TasksWindowSizes{
        .min = ImVec2(320.0f, 160.0f),
        .initial = ImVec2(std::clamp(content.x - 32.0f, 320.0f, 620.0f),
                          std::clamp(content.y - 96.0f, 180.0f, 360.0f)),
        .max = ImVec2(std::max(content.x - 24.0f, 320.0f), std::max(content.y - 60.0f, 160.0f)),
    };
}

}  // namespace velmora::main_window
