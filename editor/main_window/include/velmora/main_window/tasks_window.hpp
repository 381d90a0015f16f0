#pragma once

#include "velmora/foundation/rect.hpp"

namespace velmora::main_window {

inline constexpr const char* kTasksTitle = "Tasks";

// The Tasks window's size limits in a window content `content` points big.
struct TasksWindowSizes {
    ImVec2 min;
    ImVec2 initial;  // its first size
    ImVec2 max;
};

// Minimum 320 × 160; first size w − 32 within 320 … 620 and h − 96 within
// 180 … 360; maximum the larger of w − 24 and 320, and of h − 60 and 160.
[[nodiscard]] TasksWindowSizes tasks_window_sizes(ImVec2 content);

}  // namespace velmora::main_window
