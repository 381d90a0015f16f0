#pragma once

// The workers unit: the job front (`IoWorker`, this header: lanes, waiting lists, task records,
// written against a job traits type), the kind table (`JobKind`, `kind_info`), the job and result
// types (`types/`: the 27-kind `IoJob`, the 27-value `IoResult`, `IoProgress`, `StemsBaked`,
// `PreviewReady`, `StemExportPlan`, `HeldStem`), the job runner (`run_io_job`, `JobRun` with its
// reporter, cancel probe and log sink, a handler table indexed by kind, `IoTraits` for the job
// front, `JobServices`, whose first-run check is the engine's own `run_first_inference`) with the
// install, engine housekeeping, settings and preset jobs, the score imports (with their
// `summarize_lyrics`), the reference voices, compaction, saving and the label and plugin-format
// exports, the project open and sound cache jobs (`open_project`, `load_sound_cache`) and the two
// preview kinds, the dialogs jobs open from their lane (`WorkerHost`, `ZenityHost`, `DialogPick`,
// `import_hint_for_path`), the job runner's engine slot (`ensure_engine`), the jobs' engine
// failures (`engine_failure`, `JobFailure`), and what the render jobs share (`jobs/`): guest pitch
// effects (`GuestContext`, `guest_labels`, `build_guest_context`, `resolve_guest_layers`,
// `apply_guest_post_pitch`, `guest_fx_cache_key`, `guest_f0_cache_key`), model-section residency
// (`cast_component_residency`), the inference metrics' rows and append (`metrics_engine_text`,
// `inference_metric_rows`, `append_inference_metrics`) and the bake's progress (`BakeProgress`:
// engine events to status texts and a fraction that never falls); the stem bake
// (`stage_and_render_stems`, `render_stems`), which the "Bake stems" job and the stem export's
// render phase run, handing back the held stems the engine answers with unchanged; the voice stem
// export's three phases (prepare with the overwrite confirmation, render, and the write phase
// `write_stem_files` with its backups, commits and rollback over `StemFileOps`); the private
// acoustic strip (`attach_private_acoustic`) and the two previews
// (`run_preview_through_engine`, `run_preview_in_process`, `PreviewReady`, with
// `load_rendered_f0`); the preview worker (`preview/`: `PreviewWorker`, the
// "velmora-preview" thread that plans the newest waiting document, joined when its owner drops).
// The unit links `quorvantel_studio` for the stem keys and `quorvantel_onnx`,
// `quorvantel_synthesis` and `quorvantel_output` for the in-process preview.
//
// The editor's job front: the UI thread submits every background job here.
// It picks the job's lane, keeps a task record, holds the job until its lane
// is free, merges it with a waiting job of the same sort, and drains the
// lanes' progress and completions each frame.

#include <array>
#include <cassert>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "velmora/workers/queue.hpp"

namespace velmora::workers {

// The queue's rows for the developer tools.
struct QueueSnapshot {
    std::optional<std::string> running;  // running labels in lane order, joined by " · "
    std::vector<std::string> waiting;    // lane by lane, newest first within a lane
    std::uint64_t collapsed = 0;         // the Engine lane's replaced count
};

template <class Traits>
class IoWorker {
  public:
    using Job = typename Traits::Job;
    using Result = typename Traits::Result;
    using Progress = typename Traits::Progress;

    // Spawns the lanes in the order Filesystem, Engine, Install. Failed jobs
    // are recorded under `data_dir`'s diagnostics folder.
    IoWorker(const JobRunner<Traits>& runner, const std::filesystem::path& data_dir,
             TaskCoordinator tasks = TaskCoordinator{})
        : lanes_{LaneWorker<Traits>::spawn(TaskLane::Filesystem, runner, data_dir),
                 LaneWorker<Traits>::spawn(TaskLane::Engine, runner, data_dir),
                 LaneWorker<Traits>::spawn(TaskLane::Install, runner, data_dir)},
          tasks_(std::move(tasks)) {}

    // Dropping the front closes every job channel: each lane thread ends after
    // its current job, and nobody waits for it.

    [[nodiscard]] std::expected<TaskId, SubmitError> submit_job(Job job,
                                                                RepaintHandle repaint = {}) {
        check_owner();
        const KindInfo& info = kind_info(Traits::kind(job));
        LaneWorker<Traits>& lane = lane_of(info.lane);
        if (lane.stopped()) {
            return std::unexpected(LaneUnavailable{info.lane});
        }
        auto pending = PendingIoJob<Traits>::make(0, std::move(job), std::move(repaint));
        const bool exempt = info.key == DedupKey::Restart ||
                            (info.key != DedupKey::None && lane.waiting().would_replace(pending));
        if (!exempt && lane.waiting().size() >= lane_capacity) {
            return std::unexpected(QueueFull{info.lane});
        }
        tasks_.prune_terminal_history();
        const TaskId id = tasks_.issue_id();
        tasks_.insert(id, pending.label, info);
        pending.task_id = id;
        for (const TaskId replaced : lane.waiting().push(std::move(pending))) {
            tasks_.cancel_queued(replaced);
        }
        if (lane.idle()) {
            if (auto dispatched = lane.dispatch_next(tasks_); !dispatched) {
                return std::unexpected(dispatched.error());
            }
        }
        return id;
    }

    // Queues the next phase of a Queued task under its own label.
    [[nodiscard]] std::expected<void, SubmitError> continue_task(TaskId id, Job job,
                                                                 RepaintHandle repaint = {}) {
        check_owner();
        const KindInfo& info = kind_info(Traits::kind(job));
        LaneWorker<Traits>& lane = lane_of(info.lane);
        const TaskRecord* record = tasks_.find(id);
        if (record == nullptr || record->state != TaskState::Queued) {
            return std::unexpected(LaneUnavailable{info.lane});
        }
        if (lane.waiting().size() >= lane_capacity) {
            return std::unexpected(QueueFull{info.lane});
        }
        auto pending = PendingIoJob<Traits>::make(id, std::move(job), std::move(repaint));
        pending.label = record->label;
        tasks_.queue_next_phase(id, info.lane);
        for (const TaskId replaced : lane.waiting().push(std::move(pending))) {
            tasks_.cancel_queued(replaced);
        }
        if (lane.idle()) {
            if (auto dispatched = lane.dispatch_next(tasks_); !dispatched) {
                return std::unexpected(LaneUnavailable{info.lane});
            }
        }
        return {};
    }

    // True when done at once: a waiting task removed, or a running Engine task
    // asked a second time (a hard cancel). A first request to a running task
    // is soft and gives false; the task ends when its job completes.
    bool cancel_task(TaskId id) {
        check_owner();
        const TaskRecord* record = tasks_.find(id);
        if (record == nullptr || is_terminal(record->state)) {
            return false;
        }
        LaneWorker<Traits>& lane = lane_of(record->lane);
        if (record->state == TaskState::Queued) {
            if (lane.waiting().remove_task(id) == 0) {
                return false;
            }
            tasks_.cancel_queued(id);
            return true;
        }
        if (!record->cancellable) {
            return false;
        }
        const std::uint8_t before = add_cancel_request(lane.cancel_counter());
        return record->lane == TaskLane::Engine && before != 0;
    }

    // Ends a task between two phases: Queued, and waiting in no lane. True
    // when it ended.
    bool cancel_between_phases(TaskId id) {
        check_owner();
        const TaskRecord* record = tasks_.find(id);
        if (record == nullptr || record->state != TaskState::Queued) {
            return false;
        }
        for (const LaneWorker<Traits>& lane : lanes_) {
            for (const auto& waiting : lane.waiting().jobs()) {
                if (waiting.task_id == id) {
                    return false;
                }
            }
        }
        tasks_.cancel_queued(id);
        return true;
    }

    void cancel_pending_engine() {
        check_owner();
        for (const TaskId id : lane_of(TaskLane::Engine).waiting().clear()) {
            tasks_.cancel_queued(id);
        }
    }

    // Removes the Engine lane's waiting preview jobs alone, the others keeping
    // their order, and ends their tasks as cancelled.
    void cancel_waiting_previews() {
        check_owner();
        std::vector<TaskId> previews;
        for (const auto& waiting : lane_of(TaskLane::Engine).waiting().jobs()) {
            if (waiting.key == DedupKey::Preview) {
                previews.push_back(waiting.task_id);
            }
        }
        for (const TaskId id : previews) {
            (void)lane_of(TaskLane::Engine).waiting().remove_task(id);
            tasks_.cancel_queued(id);
        }
    }

    void fail_task(TaskId id, std::string_view message) {
        check_owner();
        tasks_.fail(id, message);
    }

    [[nodiscard]] std::optional<TaskId> foreground_task() const { return tasks_.foreground_task(); }

    [[nodiscard]] bool has_preview_tasks() const {
        const LaneWorker<Traits>& engine = lane_of(TaskLane::Engine);
        if (const auto& running = engine.running()) {
            const TaskRecord* record = tasks_.find(running->task_id);
            if (record != nullptr && record->task_class == TaskClass::Preview) {
                return true;
            }
        }
        for (const auto& waiting : engine.waiting().jobs()) {
            if (waiting.key == DedupKey::Preview) {
                return true;
            }
        }
        return false;
    }

    [[nodiscard]] QueueSnapshot queue_snapshot() const {
        QueueSnapshot snapshot;
        for (const LaneWorker<Traits>& lane : lanes_) {
            if (const auto& running = lane.running()) {
                snapshot.running =
                    snapshot.running ? *snapshot.running + " · " + running->label : running->label;
            }
            const auto& jobs = lane.waiting().jobs();
            for (auto it = jobs.rbegin(); it != jobs.rend(); ++it) {
                snapshot.waiting.push_back(it->label);
            }
        }
        snapshot.collapsed = lane_of(TaskLane::Engine).waiting().replaced_count();
        return snapshot;
    }

    // Drains every lane in lane order without blocking: progress updates the
    // records and goes to `on_progress`; each completion updates its record,
    // hands the lane its next job, and goes to `on_result` with its task. A
    // lane found dead stops for good: its waiting tasks fail, and its running
    // task gets a failure result of its own, passed on like any other.
    template <class OnProgress, class OnResult>
    void poll(OnProgress&& on_progress, OnResult&& on_result) {
        check_owner();
        for (LaneWorker<Traits>& lane : lanes_) {
            lane.progress().try_recv_each([&](Progress&& progress) {
                tasks_.apply_progress(Traits::progress_task(progress),
                                      Traits::progress_fraction(progress),
                                      Traits::progress_text(progress));
                on_progress(std::move(progress));
            });
            while (true) {
                auto completion = lane.completions().try_recv();
                if (completion) {
                    const TaskId id = completion->task_id;
                    (void)lane.take_running();
                    tasks_.finish(id, Traits::outcome(completion->result));
                    if (!lane.dispatch_next(tasks_)) {
                        tasks_.fail(id, lane_unavailable_text(lane.lane()));
                    }
                    on_result(id, std::move(completion->result));
                    continue;
                }
                if (completion.error() == base::RecvError::Disconnected && !lane.stopped()) {
                    lane_died(lane, on_result);
                }
                break;
            }
        }
    }

    [[nodiscard]] const TaskCoordinator& tasks() const { return tasks_; }
    [[nodiscard]] LaneWorker<Traits>& lane_of(TaskLane lane) {
        return lanes_[static_cast<std::size_t>(lane)];
    }
    [[nodiscard]] const LaneWorker<Traits>& lane_of(TaskLane lane) const {
        return lanes_[static_cast<std::size_t>(lane)];
    }

  private:
    template <class OnResult>
    void lane_died(LaneWorker<Traits>& lane, OnResult& on_result) {
        lane.mark_stopped();
        const auto running = lane.take_running();
        for (const TaskId id : lane.waiting().clear()) {
            tasks_.fail(id, lane_unavailable_text(lane.lane()));
        }
        if (running) {
            Result failed = Traits::failed(lane_stopped_text(lane.lane()));
            tasks_.finish(running->task_id, Traits::outcome(failed));
            on_result(running->task_id, std::move(failed));
        }
    }

    void check_owner() const { assert(std::this_thread::get_id() == owner_); }

    std::array<LaneWorker<Traits>, lane_count> lanes_;
    TaskCoordinator tasks_;
    std::thread::id owner_ = std::this_thread::get_id();
};

}  // namespace velmora::workers
