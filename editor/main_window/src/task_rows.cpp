/*
 * Builds one display row for each task that is queued, running or cancelling, and skips the
 * finished ones. Rows come out in task id order because the records are kept in an ordered map.
 */
#include "velmora/main_window/task_rows.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>

#include <fmt/format.h>

#include "velmora/workers/job_kind.hpp"

namespace velmora::main_window {

std::vector<TaskRow> task_rows(const std::map<workers::TaskId, workers::TaskRecord>& records,
                               workers::TaskClock::time_point now) {
    std::vector<TaskRow> rows;
    for (const auto& [id, r] : records) {
        if (r.state != workers::TaskState::Queued && r.state != workers::TaskState::Running &&
            r.state != workers::TaskState::Cancelling) {
            continue;
        }
        TaskRow row;
        row.id = id;
        row.label = r.label;
        row.lane_state =
            fmt::format("{} · {}", workers::lane_name(r.lane), workers::task_state_name(r.state));
        // A queued task has no start time, so its elapsed time counts from submission and begins
        // again from the start time once it runs.
        const workers::TaskClock::time_point from = r.started_at.value_or(r.submitted_at);
        const double seconds = std::chrono::duration<double>(now - from).count();
        // Elapsed time is held at zero if now lies before the reference time.
        row.elapsed = fmt::format("{:.1f}s", seconds > 0.0 ? seconds : 0.0);
        row.cancellable = r.cancellable;
        // NaN needs its own test because clamp would pass it on.
        row.progress = std::isnan(r.progress) ? 0.0f : std::clamp(r.progress, 0.0f, 1.0f);
        // A recorded wait of 0.0125 seconds reads "dispatch 12.5 ms", followed by the status.
        if (r.queue_wait) {
            row.detail = fmt::format(
                "dispatch {:.1f} ms · {}",
                std::chrono::duration<double, std::milli>(*r.queue_wait).count(), r.status);
        } else {
            row.detail = r.status;
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

}  // namespace velmora::main_window
