#pragma once

// The Tasks window's rows as plain values (`task_rows`). Calls no ImGui
// function.

#include <map>
#include <string>
#include <vector>

#include "velmora/workers/task_coordinator.hpp"

namespace velmora::main_window {

struct TaskRow {
    workers::TaskId id = 0;
    std::string label;
    std::string lane_state;  // "Engine · Running"
    std::string elapsed;     // "{:.1f}s"
    bool cancellable = false;
    float progress = 0.0f;  // 0 … 1, a NaN as 0
    std::string detail;     // "dispatch {:.1f} ms · {detail}" or the detail
};

inline constexpr std::string_view kNoActiveTasks = "No active tasks";

// The Queued, Running and Cancelling records in id order. The elapsed time
// runs from the start, or from the queueing before the task started; a
// negative one shows 0.0.
[[nodiscard]] std::vector<TaskRow> task_rows(
    const std::map<workers::TaskId, workers::TaskRecord>& records,
    workers::TaskClock::time_point now);

}  // namespace velmora::main_window
