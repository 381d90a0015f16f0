#pragma once

// The job front's task records: one per submitted job, kept through all its
// phases, and pruned once finished. Used by the UI thread only.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "velmora/workers/job_kind.hpp"

namespace velmora::workers {

// A task's identifier: issued from 1 upwards; after the largest value comes 1,
// never 0.
using TaskId = std::uint64_t;

enum class TaskState : std::uint8_t { Queued, Running, Cancelling, Completed, Failed, Cancelled };

// "Queued", "Running", … as the enumerators are named.
[[nodiscard]] std::string_view task_state_name(TaskState state);
[[nodiscard]] bool is_terminal(TaskState state);

// How a job result ends its task.
enum class OutcomeKind : std::uint8_t { Completed, Failed, Cancelled, NextPhase };

struct ResultOutcome {
    OutcomeKind kind = OutcomeKind::Completed;
    std::string_view message;  // the failure's text, for Failed
};

using TaskClock = std::chrono::steady_clock;

struct TaskRecord {
    std::string label;
    std::string status;
    TaskClock::time_point submitted_at;
    std::optional<TaskClock::time_point> started_at;
    std::optional<TaskClock::time_point> finished_at;
    std::optional<TaskClock::duration> queue_wait;
    std::optional<TaskClock::duration> run_time;
    TaskId id = 0;
    float progress = 0.0F;
    bool cancellable = false;
    TaskLane lane = TaskLane::Filesystem;
    TaskClass task_class = TaskClass::Ordinary;
    TaskState state = TaskState::Queued;
};

// Why a submission was refused.
struct QueueFull {
    TaskLane lane;
    bool operator==(const QueueFull&) const = default;
};
struct LaneUnavailable {
    TaskLane lane;
    bool operator==(const LaneUnavailable&) const = default;
};
using SubmitError = std::variant<QueueFull, LaneUnavailable>;

inline constexpr std::size_t lane_capacity = 64;
inline constexpr std::size_t kept_terminal_records = 127;

// "{lane} task queue is full (capacity 64)" or "{lane} task lane is
// unavailable".
[[nodiscard]] std::string submit_error_text(const SubmitError& error);
[[nodiscard]] std::string lane_unavailable_text(TaskLane lane);
[[nodiscard]] std::string lane_stopped_text(TaskLane lane);

class TaskCoordinator {
  public:
    using Now = std::function<TaskClock::time_point()>;

    explicit TaskCoordinator(Now now = &TaskClock::now, TaskId last_issued = 0);

    // The next id: the last one plus 1, wrapping to 1.
    [[nodiscard]] TaskId issue_id();

    // A new Queued record with status "queued", submitted now.
    void insert(TaskId id, std::string label, const KindInfo& info);

    [[nodiscard]] const TaskRecord* find(TaskId id) const;
    [[nodiscard]] const std::map<TaskId, TaskRecord>& records() const { return records_; }

    // Queued → Running ("running"); the first start also sets the start time
    // and the queue wait. Any other state is left as it is.
    void mark_running(TaskId id);

    // Queued → Cancelled ("cancelled").
    void cancel_queued(TaskId id);

    // An active task becomes Failed with the message as its status.
    void fail(TaskId id, std::string_view message);

    // Finishes an active task from its job's outcome: Completed (progress 1),
    // Failed or Cancelled, with the lower-case state name as status. A next
    // phase outcome instead returns it to Queued with status "next phase".
    void finish(TaskId id, const ResultOutcome& outcome);

    // For continue_task: the lane of the next phase, status "queued next phase".
    void queue_next_phase(TaskId id, TaskLane lane);

    // Progress clamped between the old value and 1 (a NaN leaves it as it
    // was); a non-empty text becomes the status. Terminal records are left
    // alone.
    void apply_progress(TaskId id, float fraction, std::string_view text);

    // Keeps the 127 latest-finished terminal records and every active one.
    void prune_terminal_history();

    // The active task to show: a running ordinary task over a running preview
    // or background task over a waiting one, then the latest start (or
    // submission); ties go to the higher id.
    [[nodiscard]] std::optional<TaskId> foreground_task() const;

  private:
    TaskRecord* active(TaskId id);
    void end(TaskRecord& record, TaskState state, std::string status);

    Now now_;
    TaskId last_issued_;
    std::map<TaskId, TaskRecord> records_;
};

}  // namespace velmora::workers
