#pragma once

// The job front: three lane threads that each run one job at a time, their
// waiting lists with serving order and merging, and the task records. It is
// written against a traits type that tells, for a job, its kind, task name
// and preview channel; for a result, its outcome; and for a progress message,
// its task, fraction and text:
//
//   struct Traits {
//       using Job = …; using Result = …; using Progress = …;
//       static JobKind kind(const Job&);
//       static std::string label(const Job&);
//       static std::uint8_t channel(const Job&);
//       static ResultOutcome outcome(const Result&);
//       static Result failed(std::string message);
//       static TaskId progress_task(const Progress&);
//       static float progress_fraction(const Progress&);
//       static std::string_view progress_text(const Progress&);
//   };
//
// The lanes run jobs through an injected runner. Everything but the lane
// threads themselves belongs to the UI thread and takes no lock; debug builds
// check the owning thread.

#include <atomic>
#include <cassert>
#include <cstdint>
#include <deque>
#include <exception>
#include <expected>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "velmora/base/channel.hpp"
#include "velmora/base/thread.hpp"
#include "velmora/diagnostics/panic.hpp"
#include "velmora/diagnostics/thread_diagnostic.hpp"
#include "velmora/platform/repaint.hpp"
#include "velmora/workers/engine_slot.hpp"
#include "velmora/workers/job_kind.hpp"
#include "velmora/workers/task_coordinator.hpp"

namespace velmora::workers {

using RepaintHandle = std::shared_ptr<platform::Repaint>;

// A lane's cancel counter: 0 means no request; each request adds 1, saturating
// at 255 so that a long run of requests never reads as "no cancel".
using CancelCounter = std::atomic<std::uint8_t>;

// Returns the value before the request.
inline std::uint8_t add_cancel_request(CancelCounter& counter) {
    std::uint8_t value = counter.load();
    while (value != std::numeric_limits<std::uint8_t>::max() &&
           !counter.compare_exchange_weak(value, static_cast<std::uint8_t>(value + 1))) {
    }
    return value;
}

// What a running job is given besides the job itself.
template <class Traits>
struct JobContext {
    const CancelCounter& cancel;
    const base::Sender<typename Traits::Progress>& progress;
    TaskId task_id;
    const RepaintHandle& repaint;
    EngineSlot& engine;
};

template <class Traits>
using JobRunner = std::function<typename Traits::Result(typename Traits::Job, JobContext<Traits>&)>;

// A Filesystem-lane task: run once, consuming it.
template <class Traits>
struct FsContext {
    const CancelCounter& cancel;
    const base::Sender<typename Traits::Progress>& progress;
    TaskId task_id;
    const RepaintHandle& repaint;
};

template <class Traits>
class FsTask {
  public:
    virtual ~FsTask() = default;
    virtual typename Traits::Result run(FsContext<Traits> context) && = 0;
};

// Runs one job with an engine slot of its own, dropped (shutting down any
// child the job started) as soon as the job returns.
template <class Traits>
class FsIoTask final : public FsTask<Traits> {
  public:
    FsIoTask(typename Traits::Job job, std::shared_ptr<const JobRunner<Traits>> runner)
        : job_(std::move(job)), runner_(std::move(runner)) {}

    typename Traits::Result run(FsContext<Traits> context) && override {
        EngineSlot slot;
        JobContext<Traits> job_context{context.cancel, context.progress, context.task_id,
                                       context.repaint, slot};
        return (*runner_)(std::move(job_), job_context);
    }

  private:
    typename Traits::Job job_;
    std::shared_ptr<const JobRunner<Traits>> runner_;
};

template <class Traits>
struct QueuedIoJob {
    std::variant<std::unique_ptr<FsTask<Traits>>, typename Traits::Job> payload;
    TaskId task_id = 0;
    RepaintHandle repaint;
};

template <class Traits>
struct IoCompletion {
    typename Traits::Result result;
    TaskId task_id = 0;
};

template <class Traits>
struct PendingIoJob {
    std::string label;
    typename Traits::Job job;
    TaskId task_id = 0;
    RepaintHandle repaint;
    DedupKey key = DedupKey::None;
    std::uint8_t key_channel = 0;
    bool cancellable = false;

    static PendingIoJob make(TaskId id, typename Traits::Job job, RepaintHandle repaint) {
        const JobKind kind = Traits::kind(job);
        const KindInfo& info = kind_info(kind);
        PendingIoJob pending{Traits::label(job), std::move(job), id,
                             std::move(repaint), info.key,       0,
                             info.cancellable};
        if (info.key == DedupKey::Preview) {
            pending.key_channel = Traits::channel(pending.job);
        }
        return pending;
    }

    // Whether this job replaces `waiting` when pushed after it.
    [[nodiscard]] bool replaces(const PendingIoJob& waiting) const {
        return key != DedupKey::None && waiting.key == key &&
               (key != DedupKey::Preview || waiting.key_channel == key_channel);
    }
};

template <class Traits>
class PendingIoJobs {
  public:
    using Job = PendingIoJob<Traits>;

    // Appends the job, or, for a settings-key job, overwrites the first waiting
    // one in place; preview (same channel), bake and restart jobs remove their
    // waiting duplicates first. Returns the replaced tasks in queue order.
    std::vector<TaskId> push(Job job) {
        std::vector<TaskId> replaced;
        if (job.key == DedupKey::Settings) {
            for (Job& waiting : jobs_) {
                if (job.replaces(waiting)) {
                    replaced.push_back(waiting.task_id);
                    waiting = std::move(job);
                    count_replaced(1);
                    return replaced;
                }
            }
        } else if (job.key != DedupKey::None) {
            std::deque<Job> kept;
            for (Job& waiting : jobs_) {
                if (job.replaces(waiting)) {
                    replaced.push_back(waiting.task_id);
                } else {
                    kept.push_back(std::move(waiting));
                }
            }
            jobs_ = std::move(kept);
            count_replaced(replaced.size());
        }
        jobs_.push_back(std::move(job));
        return replaced;
    }

    // Every waiting task in queue order; the list is left empty.
    std::vector<TaskId> clear() {
        std::vector<TaskId> ids;
        ids.reserve(jobs_.size());
        for (const Job& waiting : jobs_) {
            ids.push_back(waiting.task_id);
        }
        jobs_.clear();
        return ids;
    }

    // Removes the waiting jobs of a task; returns how many there were.
    std::size_t remove_task(TaskId id) {
        return std::erase_if(jobs_, [&](const Job& waiting) { return waiting.task_id == id; });
    }

    [[nodiscard]] bool would_replace(const Job& job) const {
        for (const Job& waiting : jobs_) {
            if (job.replaces(waiting)) {
                return true;
            }
        }
        return false;
    }

    // The next job to serve: on the Engine lane the first waiting restart,
    // else the newest; on the other lanes the oldest.
    std::optional<Job> take_next(TaskLane lane) {
        if (jobs_.empty()) {
            return std::nullopt;
        }
        auto it = jobs_.begin();
        if (lane == TaskLane::Engine) {
            it = std::find_if(jobs_.begin(), jobs_.end(),
                              [](const Job& waiting) { return waiting.key == DedupKey::Restart; });
            if (it == jobs_.end()) {
                it = std::prev(jobs_.end());
            }
        }
        Job next = std::move(*it);
        jobs_.erase(it);
        return next;
    }

    [[nodiscard]] const std::deque<Job>& jobs() const { return jobs_; }
    [[nodiscard]] std::size_t size() const { return jobs_.size(); }
    [[nodiscard]] std::uint64_t replaced_count() const { return replaced_; }

  private:
    void count_replaced(std::uint64_t n) {
        replaced_ = n > std::numeric_limits<std::uint64_t>::max() - replaced_
                        ? std::numeric_limits<std::uint64_t>::max()
                        : replaced_ + n;
    }

    std::deque<Job> jobs_;
    std::uint64_t replaced_ = 0;
};

struct RunningJob {
    std::string label;
    TaskId task_id = 0;
    bool cancellable = false;
};

template <class Traits>
class LaneWorker {
  public:
    using Job = typename Traits::Job;
    using Result = typename Traits::Result;
    using Progress = typename Traits::Progress;

    // Starts the lane's thread, waiting for its first job. A thread that cannot
    // start is a panic ("spawn task lane"). Failed jobs are recorded under
    // `data_dir`; a job that throws is recorded by the panic hook and ends
    // the thread.
    static LaneWorker spawn(TaskLane lane, JobRunner<Traits> runner,
                            std::filesystem::path data_dir) {
        auto [job_tx, job_rx] = base::bounded_channel<QueuedIoJob<Traits>>(1);
        auto [completion_tx, completion_rx] = base::unbounded_channel<IoCompletion<Traits>>();
        auto [progress_tx, progress_rx] = base::unbounded_channel<Progress>();
        auto cancel = std::make_shared<CancelCounter>(0);
        auto shared_runner = std::make_shared<const JobRunner<Traits>>(std::move(runner));
        try {
            base::spawn_named_thread(std::string(lane_thread_name(lane)),
                                     [lane, runner = shared_runner, data_dir = std::move(data_dir),
                                      jobs = std::move(job_rx), progress = std::move(progress_tx),
                                      completions = std::move(completion_tx), cancel]() mutable {
                                         lane_loop(lane, *runner, data_dir, jobs, progress,
                                                   completions, *cancel);
                                     })
                .detach();
        } catch (const std::system_error&) {
            diagnostics::panic("spawn task lane");
        }
        return LaneWorker(lane, std::move(job_tx), std::move(completion_rx), std::move(progress_rx),
                          std::move(cancel), std::move(shared_runner));
    }

    // Hands the next waiting job to the idle thread. Success includes an empty
    // list. A closed job channel stops the lane and fails the task.
    [[nodiscard]] std::expected<void, SubmitError> dispatch_next(TaskCoordinator& tasks) {
        assert(!running_);
        if (stopped_) {
            return std::unexpected(LaneUnavailable{lane_});
        }
        auto next = waiting_.take_next(lane_);
        if (!next) {
            return {};
        }
        RunningJob running{next->label, next->task_id, next->cancellable};
        QueuedIoJob<Traits> queued{make_payload(std::move(next->job)), next->task_id,
                                   std::move(next->repaint)};
        // Reset before the send: a cancel made once the job is on its way
        // must reach it, so the lane thread never resets the counter itself.
        cancel_->store(0);
        if (!job_tx_.send(std::move(queued))) {
            stopped_ = true;
            tasks.fail(running.task_id, lane_unavailable_text(lane_));
            return std::unexpected(LaneUnavailable{lane_});
        }
        running_ = std::move(running);
        tasks.mark_running(running_->task_id);
        return {};
    }

    [[nodiscard]] TaskLane lane() const { return lane_; }
    [[nodiscard]] bool stopped() const { return stopped_; }
    [[nodiscard]] bool idle() const { return !running_; }
    [[nodiscard]] const std::optional<RunningJob>& running() const { return running_; }
    [[nodiscard]] PendingIoJobs<Traits>& waiting() { return waiting_; }
    [[nodiscard]] const PendingIoJobs<Traits>& waiting() const { return waiting_; }
    [[nodiscard]] CancelCounter& cancel_counter() { return *cancel_; }
    [[nodiscard]] base::Receiver<IoCompletion<Traits>>& completions() { return completion_rx_; }
    [[nodiscard]] base::Receiver<Progress>& progress() { return progress_rx_; }

    // A completion arrived: the lane is idle again.
    std::optional<RunningJob> take_running() {
        cancel_->store(0);
        return std::exchange(running_, std::nullopt);
    }
    void mark_stopped() { stopped_ = true; }

  private:
    LaneWorker(TaskLane lane, base::Sender<QueuedIoJob<Traits>> job_tx,
               base::Receiver<IoCompletion<Traits>> completion_rx,
               base::Receiver<Progress> progress_rx, std::shared_ptr<CancelCounter> cancel,
               std::shared_ptr<const JobRunner<Traits>> runner)
        : runner_(std::move(runner)),
          job_tx_(std::move(job_tx)),
          completion_rx_(std::move(completion_rx)),
          progress_rx_(std::move(progress_rx)),
          cancel_(std::move(cancel)),
          lane_(lane) {}

    std::variant<std::unique_ptr<FsTask<Traits>>, Job> make_payload(Job job) {
        if (lane_ == TaskLane::Filesystem) {
            return std::unique_ptr<FsTask<Traits>>(
                std::make_unique<FsIoTask<Traits>>(std::move(job), runner_));
        }
        return job;
    }

    static void lane_loop(TaskLane lane, const JobRunner<Traits>& runner,
                          const std::filesystem::path& data_dir,
                          base::Receiver<QueuedIoJob<Traits>>& jobs,
                          const base::Sender<Progress>& progress,
                          const base::Sender<IoCompletion<Traits>>& completions,
                          const CancelCounter& cancel) {
        const std::string_view thread = lane_thread_name(lane);
        EngineSlot slot;
        while (true) {
            auto queued = jobs.recv();
            if (!queued) {
                return;  // the job front is gone; the slot's child shuts down
            }
            std::optional<Result> result;
            try {
                result.emplace(run_one(runner, *queued, progress, cancel, slot));
            } catch (...) {
                diagnostics::record_escaped_exception(std::current_exception());
                return;  // the channels close; the job front sees a dead lane
            }
            const ResultOutcome outcome = Traits::outcome(*result);
            if (outcome.kind == OutcomeKind::Failed) {
                (void)diagnostics::append_thread_diagnostic(
                    data_dir, thread, "error",
                    fmt::format("thread: {}\nerror: {}\n", thread, outcome.message));
            }
            RepaintHandle repaint = std::move(queued->repaint);
            (void)completions.send(IoCompletion<Traits>{std::move(*result), queued->task_id});
            if (repaint) {
                repaint->request_repaint();
            }
        }
    }

    static Result run_one(const JobRunner<Traits>& runner, QueuedIoJob<Traits>& queued,
                          const base::Sender<Progress>& progress, const CancelCounter& cancel,
                          EngineSlot& slot) {
        if (auto* fs = std::get_if<std::unique_ptr<FsTask<Traits>>>(&queued.payload)) {
            return std::move(**fs).run(
                FsContext<Traits>{cancel, progress, queued.task_id, queued.repaint});
        }
        JobContext<Traits> context{cancel, progress, queued.task_id, queued.repaint, slot};
        return runner(std::move(std::get<Job>(queued.payload)), context);
    }

    std::shared_ptr<const JobRunner<Traits>> runner_;
    base::Sender<QueuedIoJob<Traits>> job_tx_;
    base::Receiver<IoCompletion<Traits>> completion_rx_;
    base::Receiver<Progress> progress_rx_;
    std::shared_ptr<CancelCounter> cancel_;
    PendingIoJobs<Traits> waiting_;
    std::optional<RunningJob> running_;
    bool stopped_ = false;
    TaskLane lane_;
};

}  // namespace velmora::workers
