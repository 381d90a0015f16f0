/*
 * Keeps a record of each task from submission to its end and words the errors of the task lanes. A
 * record is inserted, marked running, given progress and then ended; a task with several phases
 * goes back to queued in between. State and progress updates for an unknown id or an ended task
 * are ignored, so a late message cannot revive it. No lock is taken here, so callers must not use
 * one coordinator from several threads at once.
 */
#include "velmora/workers/task_coordinator.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

#include <fmt/format.h>

namespace velmora::workers {

std::string_view task_state_name(TaskState state) {
    switch (state) {
        case TaskState::Queued:
            return "Queued";
        case TaskState::Running:
            return "Running";
        case TaskState::Cancelling:
            return "Cancelling";
        case TaskState::Completed:
            return "Completed";
        case TaskState::Failed:
            return "Failed";
        case TaskState::Cancelled:
            return "Cancelled";
    }
    return "Queued";
}

bool is_terminal(TaskState state) {
    return state == TaskState::Completed || state == TaskState::Failed ||
           state == TaskState::Cancelled;
}

std::string lane_unavailable_text(TaskLane lane) {
    return fmt::format("{} task lane is unavailable", lane_name(lane));
}

std::string lane_stopped_text(TaskLane lane) {
    return fmt::format("{} task lane stopped unexpectedly", lane_name(lane));
}

// Whatever is not QueueFull is read as LaneUnavailable; std::get would throw on a further
// alternative, so a new one needs its own branch.
std::string submit_error_text(const SubmitError& error) {
    if (const auto* full = std::get_if<QueueFull>(&error)) {
        return fmt::format("{} task queue is full (capacity {})", lane_name(full->lane),
                           lane_capacity);
    }
    return lane_unavailable_text(std::get<LaneUnavailable>(error).lane);
}

TaskCoordinator::TaskCoordinator(Now now, TaskId last_issued)
    : now_(std::move(now)), last_issued_(last_issued) {}

// Counts up from the last id, so 7 is followed by 8. After the largest TaskId it restarts at 1
// instead of overflowing.
TaskId TaskCoordinator::issue_id() {
    last_issued_ = last_issued_ == std::numeric_limits<TaskId>::max() ? 1 : last_issued_ + 1;
    return last_issued_;
}

void TaskCoordinator::insert(TaskId id, std::string label, const KindInfo& info) {
    TaskRecord record;
    record.label = std::move(label);
    record.status = "queued";
    record.submitted_at = now_();
    record.id = id;
    record.cancellable = info.cancellable;
    record.lane = info.lane;
    record.task_class = info.task_class;
    // Replaces a record that already has this id, which can happen once the ids have wrapped.
    records_.insert_or_assign(id, std::move(record));
}

const TaskRecord* TaskCoordinator::find(TaskId id) const {
    const auto it = records_.find(id);
    return it == records_.end() ? nullptr : &it->second;
}

// Shared gate for fail, finish, queue_next_phase and apply_progress: null stands for both an
// unknown id and a task that has ended.
TaskRecord* TaskCoordinator::active(TaskId id) {
    const auto it = records_.find(id);
    if (it == records_.end() || is_terminal(it->second.state)) {
        return nullptr;
    }
    return &it->second;
}

// Only a queued task may start, so a late start message does not pull a cancelling task back to
// running.
void TaskCoordinator::mark_running(TaskId id) {
    const auto it = records_.find(id);
    if (it == records_.end() || it->second.state != TaskState::Queued) {
        return;
    }
    TaskRecord& record = it->second;
    record.state = TaskState::Running;
    record.status = "running";
    // Set on the first start only. A task submitted at 0 s, started at 2 s, requeued at 5 s,
    // restarted at 6 s and ended at 9 s has a queue wait of 2 s and a run time of 7 s, the pause
    // between phases included.
    if (!record.started_at) {
        const auto now = now_();
        record.started_at = now;
        record.queue_wait = std::max(now - record.submitted_at, TaskClock::duration::zero());
    }
}

// A task waiting for its next phase is queued too, so it can be cancelled here as well.
void TaskCoordinator::cancel_queued(TaskId id) {
    const auto it = records_.find(id);
    if (it == records_.end() || it->second.state != TaskState::Queued) {
        return;
    }
    it->second.state = TaskState::Cancelled;
    it->second.finished_at = now_();
    it->second.status = "cancelled";
}

void TaskCoordinator::end(TaskRecord& record, TaskState state, std::string status) {
    const auto now = now_();
    record.state = state;
    record.finished_at = now;
    // A task that ends without having started gets no run time. The lower bound of zero covers a
    // clock that steps back.
    if (record.started_at) {
        record.run_time = std::max(now - *record.started_at, TaskClock::duration::zero());
    }
    record.status = std::move(status);
}

void TaskCoordinator::fail(TaskId id, std::string_view message) {
    if (TaskRecord* record = active(id)) {
        end(*record, TaskState::Failed, std::string(message));
    }
}

void TaskCoordinator::finish(TaskId id, const ResultOutcome& outcome) {
    TaskRecord* record = active(id);
    if (record == nullptr) {
        return;
    }
    switch (outcome.kind) {
        case OutcomeKind::NextPhase:
            // The start time and the progress are kept, so the next phase carries on from them.
            record->state = TaskState::Queued;
            record->status = "next phase";
            return;
        case OutcomeKind::Failed:
            end(*record, TaskState::Failed, "failed");
            return;
        case OutcomeKind::Cancelled:
            end(*record, TaskState::Cancelled, "cancelled");
            return;
        case OutcomeKind::Completed:
            record->progress = 1.0F;
            end(*record, TaskState::Completed, "completed");
            return;
    }
}

// Changes only the lane and the status text; the return to Queued is made by finish.
void TaskCoordinator::queue_next_phase(TaskId id, TaskLane lane) {
    if (TaskRecord* record = active(id)) {
        record->lane = lane;
        record->status = "queued next phase";
    }
}

void TaskCoordinator::apply_progress(TaskId id, float fraction, std::string_view text) {
    TaskRecord* record = active(id);
    if (record == nullptr) {
        return;
    }
    // A NaN fraction says nothing: the progress stays as it was.
    if (!std::isnan(fraction)) {
        // The lower bound is the current progress, so the bar does not move back: at 0.6, a
        // fraction of 0.4 leaves 0.6 and 1.5 gives 1.0. std::clamp needs that bound to be at most
        // 1.
        record->progress = std::clamp(fraction, record->progress, 1.0F);
    }
    if (!text.empty()) {
        record->status.assign(text);
    }
}

// Only ended tasks count towards the limit; active ones are not removed. With three ended tasks
// too many, the three that finished first are erased.
void TaskCoordinator::prune_terminal_history() {
    std::vector<std::pair<TaskId, std::optional<TaskClock::time_point>>> finished;
    for (const auto& [id, record] : records_) {
        if (is_terminal(record.state)) {
            finished.emplace_back(id, record.finished_at);
        }
    }
    if (finished.size() <= kept_terminal_records) {
        return;
    }
    std::stable_sort(finished.begin(), finished.end(),
                     [](const auto& a, const auto& b) { return a.second < b.second; });
    const std::size_t excess = finished.size() - kept_terminal_records;
    for (std::size_t i = 0; i < excess; ++i) {
        records_.erase(finished[i].first);
    }
}

// Ranks a running ordinary task 3, another running task 2 and anything else still active 1. Rank
// comes before time: an ordinary task running since 1 s beats a non-ordinary one running since 9
// s. Within a rank the latest start wins, or the submission time if the task has not started, and
// on equal times the record visited last.
std::optional<TaskId> TaskCoordinator::foreground_task() const {
    std::optional<TaskId> best;
    int best_rank = 0;
    TaskClock::time_point best_time;
    for (const auto& [id, record] : records_) {
        if (is_terminal(record.state)) {
            continue;
        }
        int rank = 1;
        if (record.state == TaskState::Running) {
            rank = record.task_class == TaskClass::Ordinary ? 3 : 2;
        }
        const auto time = record.started_at.value_or(record.submitted_at);
        if (!best || rank > best_rank || (rank == best_rank && time >= best_time)) {
            best = id;
            best_rank = rank;
            best_time = time;
        }
    }
    return best;
}

}  // namespace velmora::workers
