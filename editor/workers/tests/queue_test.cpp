#include "velmora/workers/queue.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "stand_in_job.hpp"
#include "velmora/test_support/scratch_folder.hpp"
#include "velmora/workers/io_worker.hpp"

namespace velmora::workers {
namespace {

using testing::Hold;
using testing::job;
using testing::StandInJob;
using testing::StandInProgress;
using testing::StandInResult;
using testing::StandInTraits;
using Worker = IoWorker<StandInTraits>;

// Runs a job by waiting for its hold, reporting its name, and answering
// after its name: "fail…" fails, "cancel…" is cancelled, "phase…" asks for a
// next phase, and anything else completes.
JobRunner<StandInTraits> recording_runner(base::Sender<std::string> ran) {
    // The closure owns its sender. The name is sent after the hold opens and before the result is
    // returned, so a test can see a name in the channel while that job's result is still to come.
    return [ran = std::move(ran)](const StandInJob& j, JobContext<StandInTraits>&) {
        testing::wait_for_hold(j);
        (void)ran.send(j.name);
        if (j.name.starts_with("fail")) {
            return StandInResult{OutcomeKind::Failed, "boom"};
        }
        if (j.name.starts_with("cancel")) {
            return StandInResult{OutcomeKind::Cancelled, ""};
        }
        if (j.name.starts_with("phase")) {
            return StandInResult{OutcomeKind::NextPhase, ""};
        }
        return StandInResult{OutcomeKind::Completed, j.name};
    };
}

class JobQueue : public ::testing::Test {
  protected:
    // The runner gets a copy of the sender, then the fixture gives up its own. The initialiser
    // reads channel_ and data_, so both must stay declared ahead of worker_.
    JobQueue() : worker_(std::make_unique<Worker>(recording_runner(channel_.first), data_.path())) {
        channel_.first.reset();
    }

    // A refused submission fails the test and yields 0, which cannot be mistaken for a real task:
    // ids start at 1 and wrap back to 1.
    TaskId submit(StandInJob j) {
        auto id = worker_->submit_job(std::move(j));
        EXPECT_TRUE(id.has_value());
        return id.value_or(0);
    }

    // Drops progress reports and appends results in the order they are delivered. Nothing here
    // empties results_, so tests that count afresh must clear it themselves.
    void poll() {
        worker_->poll([](const StandInProgress&) {},
                      [this](TaskId id, const StandInResult& r) { results_.emplace_back(id, r); });
    }

    // Polls until `count` results have arrived, for up to five seconds.
    void poll_until_results(std::size_t count) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (results_.size() < count && std::chrono::steady_clock::now() < deadline) {
            poll();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // The count must match exactly, so results left from earlier polls, including those made
        // by ran(), count too. A failed ASSERT leaves only this helper; the calling test goes on.
        ASSERT_EQ(results_.size(), count);
    }

    // The names of the next `count` jobs to run, polling meanwhile so that
    // each completion hands its lane the next job; up to five seconds.
    std::vector<std::string> ran(std::size_t count) {
        // On a timeout the list is simply shorter than `count`, so callers compare the whole list
        // or check its size before using it.
        std::vector<std::string> names;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (names.size() < count && std::chrono::steady_clock::now() < deadline) {
            poll();
            if (auto name = ran_.try_recv()) {
                names.push_back(*name);
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
        return names;
    }

    const TaskRecord& record(TaskId id) const {
        const TaskRecord* found = worker_->tasks().find(id);
        EXPECT_NE(found, nullptr) << id;
        // Gives a missing id something to refer to after the EXPECT has failed, since the function
        // returns a reference and cannot return null.
        static const TaskRecord none;
        return found != nullptr ? *found : none;
    }

    // Lists the names as the lane stores them, which is not always the order they run in: the
    // engine lane serves its newest job first.
    std::vector<std::string> waiting(TaskLane lane) const {
        std::vector<std::string> names;
        for (const auto& pending : worker_->lane_of(lane).waiting().jobs()) {
            names.push_back(pending.job.name);
        }
        return names;
    }

    test_support::ScratchFolder data_;
    std::pair<base::Sender<std::string>, base::Receiver<std::string>> channel_ =
        base::unbounded_channel<std::string>();
    // Bound to the receiver inside channel_, so it has to be declared after it.
    base::Receiver<std::string>& ran_ = channel_.second;
    std::unique_ptr<Worker> worker_;
    std::vector<std::pair<TaskId, StandInResult>> results_;
    // Declared last and so destroyed before worker_. Several tests end without releasing it, with
    // a job still blocked on it.
    Hold hold_;
};

TEST(JobQueueIds, FirstIsOneAndTheLargestWrapsToOne) {
    TaskCoordinator fresh;
    EXPECT_EQ(fresh.issue_id(), 1U);
    // Starting from the largest id, the next one is 1 and not 0, which leaves 0 free to mean "no
    // task" in submit().
    TaskCoordinator last(&TaskClock::now, std::numeric_limits<TaskId>::max());
    EXPECT_EQ(last.issue_id(), 1U);
}

TEST_F(JobQueue, EngineServesNewestFirstOtherLanesOldestFirst) {
    struct Case {
        JobKind kind;
        std::vector<std::string> order;
    };
    const std::vector<Case> cases = {
        {JobKind::FirstRunInference, {"C", "B", "A"}},
        {JobKind::RescanPlugins, {"A", "B", "C"}},
    };
    for (const Case& c : cases) {
        // All cases share one worker and one results_, and the exact count of 4 below would fail
        // with the previous case's results still in it.
        results_.clear();
        Hold hold;
        submit(job(c.kind, "busy", &hold));
        for (const char* name : {"A", "B", "C"}) {
            submit(job(c.kind, name));
        }
        hold.release();
        const auto order = ran(4);
        ASSERT_EQ(order.size(), 4U);
        // The first name is "busy", which ran before there was anything to choose from; only the
        // other three show the lane's order.
        EXPECT_EQ(std::vector<std::string>(order.begin() + 1, order.end()), c.order);
        // ran(4) can return before the last result has arrived. Draining all four leaves the
        // worker idle before the local Hold goes away and the next case starts.
        poll_until_results(4);
    }
}

// Newest first alone would give B, restart, A. The restart goes ahead of B although B was
// submitted later, and the ordinary jobs keep their order behind it.
TEST_F(JobQueue, WaitingRestartRunsNext) {
    submit(job(JobKind::FirstRunInference, "busy", &hold_));
    submit(job(JobKind::FirstRunInference, "A"));
    submit(job(JobKind::RestartEngine, "restart"));
    submit(job(JobKind::FirstRunInference, "B"));
    hold_.release();
    EXPECT_EQ(ran(4), (std::vector<std::string>{"busy", "restart", "B", "A"}));
}

TEST_F(JobQueue, FullLaneRefusesOrdinaryJobButSettingsTakeTheirPlace) {
    submit(job(JobKind::RescanPlugins, "busy", &hold_));
    const TaskId old_settings = submit(job(JobKind::SaveSettings, "settings-old"));
    // Starts at 1 because the settings job already takes one place: 1 + 63 = 64 waiting. The
    // running "busy" job does not count towards the capacity.
    for (int i = 1; i < 64; ++i) {
        submit(job(JobKind::RescanPlugins, "job"));
    }
    // A refused job must leave no record behind, so the number of records is compared before and
    // after.
    const auto records_before = worker_->tasks().records().size();
    auto refused = worker_->submit_job(job(JobKind::RescanPlugins, "65th"));
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(submit_error_text(refused.error()), "Filesystem task queue is full (capacity 64)");
    EXPECT_EQ(worker_->tasks().records().size(), records_before);

    const TaskId new_settings = submit(job(JobKind::SaveSettings, "settings-new"));
    const auto& waiting_jobs = worker_->lane_of(TaskLane::Filesystem).waiting();
    EXPECT_EQ(waiting_jobs.size(), 64U);
    // The new settings job takes over the old one's place at the front instead of joining the end,
    // so the size stays 64. It has its own id, and the old task ends as cancelled.
    EXPECT_EQ(waiting_jobs.jobs().front().job.name, "settings-new");
    EXPECT_EQ(waiting_jobs.jobs().front().task_id, new_settings);
    EXPECT_EQ(waiting_jobs.replaced_count(), 1U);
    EXPECT_EQ(record(old_settings).state, TaskState::Cancelled);
    EXPECT_EQ(record(old_settings).status, "cancelled");
}

TEST_F(JobQueue, RestartIsNeverRefusedForCapacity) {
    submit(job(JobKind::FirstRunInference, "busy", &hold_));
    for (int i = 0; i < 64; ++i) {
        submit(job(JobKind::FirstRunInference, "job"));
    }
    EXPECT_TRUE(worker_->submit_job(job(JobKind::RestartEngine, "restart")).has_value());
    // 64 ordinary jobs fill the lane and the restart is added on top, so the waiting list can
    // exceed the capacity.
    EXPECT_EQ(worker_->lane_of(TaskLane::Engine).waiting().size(), 65U);
}

TEST_F(JobQueue, PreviewReplacesOnlyTheSameChannel) {
    submit(job(JobKind::FirstRunInference, "busy", &hold_));
    auto preview = [](std::string name, std::uint8_t channel, JobKind kind, bool pitch) {
        StandInJob j = job(kind, std::move(name));
        j.channel = channel;
        j.pitch = pitch;
        return j;
    };
    const TaskId first = submit(preview("ch3", 3, JobKind::PreviewThroughEngine, false));
    submit(preview("ch4", 4, JobKind::PreviewInProcess, false));
    const TaskId newer = submit(preview("ch3'", 3, JobKind::PreviewInProcess, true));
    // The match is by channel alone: kind and pitch differ between the two channel 3 previews.
    // Unlike settings, the newer preview goes to the end, behind ch4, and so runs first in this
    // newest-first lane.
    EXPECT_EQ(waiting(TaskLane::Engine), (std::vector<std::string>{"ch4", "ch3'"}));
    EXPECT_EQ(worker_->lane_of(TaskLane::Engine).waiting().replaced_count(), 1U);
    EXPECT_EQ(record(first).state, TaskState::Cancelled);
    EXPECT_EQ(record(newer).label, "Preview pitch");
    EXPECT_TRUE(worker_->has_preview_tasks());
    hold_.release();
    EXPECT_EQ(ran(3), (std::vector<std::string>{"busy", "ch3'", "ch4"}));
}

TEST_F(JobQueue, SecondCancelOfRunningEngineTaskIsHard) {
    const TaskId id = submit(job(JobKind::FirstRunInference, "busy", &hold_));
    EXPECT_FALSE(worker_->cancel_task(id));
    // The first request returns false and the second true, leaving the lane's counter at 2. The
    // record stays Running because the held job has not answered yet.
    EXPECT_TRUE(worker_->cancel_task(id));
    EXPECT_EQ(worker_->lane_of(TaskLane::Engine).cancel_counter().load(), 2);
    EXPECT_EQ(record(id).state, TaskState::Running);
}

TEST_F(JobQueue, RunningTasksWithoutCancelRightIgnoreCancel) {
    for (const JobKind kind :
         {JobKind::RestartEngine, JobKind::SaveSettings, JobKind::LoadSoundCache}) {
        Hold hold;
        const TaskId id = submit(job(kind, "busy", &hold));
        const TaskLane lane = kind_info(kind).lane;
        EXPECT_FALSE(worker_->cancel_task(id)) << kind_info(kind).label;
        EXPECT_EQ(worker_->lane_of(lane).cancel_counter().load(), 0);
        EXPECT_EQ(record(id).state, TaskState::Running);
        EXPECT_EQ(record(id).status, "running");
        hold.release();
        // Clearing after the release loses nothing, as results_ grows only inside poll(). Waiting
        // for the one result then lets the job finish before its local Hold is destroyed.
        results_.clear();
        poll_until_results(1);
    }
}

TEST_F(JobQueue, CancelRemovesAWaitingTask) {
    submit(job(JobKind::RescanPlugins, "busy", &hold_));
    const TaskId id = submit(job(JobKind::RescanPlugins, "waiting"));
    EXPECT_TRUE(worker_->cancel_task(id));
    EXPECT_EQ(record(id).state, TaskState::Cancelled);
    EXPECT_TRUE(waiting(TaskLane::Filesystem).empty());
    // The cancelled task keeps its record but is no longer waiting or running, so a second request
    // has nothing to act on and returns false.
    EXPECT_FALSE(worker_->cancel_task(id));
}

TEST_F(JobQueue, ContinueOnRunningTaskIsLaneUnavailable) {
    const TaskId id = submit(job(JobKind::RescanPlugins, "busy", &hold_));
    auto continued = worker_->continue_task(id, job(JobKind::RenderStemExport, "render"));
    ASSERT_FALSE(continued.has_value());
    // The error names the lane of the job being added, Engine, and not the Filesystem lane where
    // the task is still running.
    EXPECT_EQ(submit_error_text(continued.error()), "Engine task lane is unavailable");
}

TEST_F(JobQueue, NextPhaseRunsUnderTheTasksLabel) {
    const TaskId id = submit(job(JobKind::PrepareStemExport, "phase-prepare"));
    // The "phase" prefix makes the runner ask for a next phase. The task then rests as Queued
    // until continue_task() gives it a job, which may belong to another lane.
    poll_until_results(1);
    EXPECT_EQ(record(id).state, TaskState::Queued);
    EXPECT_EQ(record(id).status, "next phase");
    ASSERT_TRUE(worker_->continue_task(id, job(JobKind::RenderStemExport, "render")).has_value());
    EXPECT_EQ(record(id).lane, TaskLane::Engine);
    // Each phase delivers its own result under the same task id, so the total is two.
    poll_until_results(2);
    EXPECT_EQ(results_.back().first, id);
    EXPECT_EQ(record(id).state, TaskState::Completed);
    EXPECT_EQ(record(id).label, "Export voice stems");
}

TEST(JobQueuePruning, KeepsTheLatestFinished) {
    auto clock = std::make_shared<TaskClock::time_point>();
    // Every reading moves the clock on by 1 ms, so no two finish times tie. The time sits behind a
    // shared_ptr so that copies of the callable advance the same clock.
    TaskCoordinator tasks([clock] { return *clock += std::chrono::milliseconds(1); });
    const KindInfo& info = kind_info(JobKind::RescanPlugins);
    for (TaskId id = 1; id <= 200; ++id) {
        tasks.insert(tasks.issue_id(), "job", info);
    }
    // Finish in reverse id order, so the latest finished are the lowest ids.
    for (TaskId id = 200; id >= 1; --id) {
        tasks.mark_running(id);
        tasks.finish(id, {OutcomeKind::Completed, ""});
    }
    tasks.insert(tasks.issue_id(), "active", info);
    tasks.prune_terminal_history();
    ASSERT_EQ(tasks.records().size(), 128U);
    EXPECT_EQ(tasks.records().begin()->first, 1U);
    // The limit of 128 includes the active task: 201 records lose the 73 that finished earliest,
    // ids 200 down to 128, leaving ids 1 to 127 and the active 201.
    EXPECT_EQ(std::prev(tasks.records().end(), 2)->first, 127U);
    EXPECT_NE(tasks.find(201), nullptr);
}

TEST_F(JobQueue, RunningSettingsDoNotTakeTheForegroundFromABake) {
    const TaskId bake = submit(job(JobKind::BakeStems, "bake", &hold_));
    // Makes the settings job start measurably later than the bake, so that the bake cannot stay in
    // the foreground merely through equal start times.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    submit(job(JobKind::SaveSettings, "settings", &hold_));
    EXPECT_EQ(worker_->foreground_task(), bake);
}

TEST(JobQueueRecords, ResultsFinishTheTask) {
    struct Case {
        OutcomeKind outcome;
        TaskState state;
        std::string status;
        float progress;
    };
    const std::vector<Case> cases = {
        {OutcomeKind::Completed, TaskState::Completed, "completed", 1.0F},
        {OutcomeKind::Failed, TaskState::Failed, "failed", 0.25F},
        {OutcomeKind::Cancelled, TaskState::Cancelled, "cancelled", 0.25F},
        {OutcomeKind::NextPhase, TaskState::Queued, "next phase", 0.25F},
    };
    for (const Case& c : cases) {
        TaskCoordinator tasks;
        const TaskId id = tasks.issue_id();
        tasks.insert(id, "job", kind_info(JobKind::RescanPlugins));
        tasks.mark_running(id);
        // Sets a partial value first, to show that only completion moves progress to 1; the other
        // outcomes keep 0.25. The failure text does not become the status, and a task awaiting its
        // next phase has no run time yet.
        tasks.apply_progress(id, 0.25F, "");
        tasks.finish(id, {c.outcome, "the failure text"});
        const TaskRecord& record = *tasks.find(id);
        EXPECT_EQ(record.state, c.state);
        EXPECT_EQ(record.status, c.status);
        EXPECT_FLOAT_EQ(record.progress, c.progress);
        EXPECT_EQ(record.run_time.has_value(), c.outcome != OutcomeKind::NextPhase);
    }
}

TEST(JobQueueRecords, ProgressNeverGoesDownIgnoresNaNAndEmptyTextKeepsTheStatus) {
    TaskCoordinator tasks;
    const TaskId id = tasks.issue_id();
    tasks.insert(id, "job", kind_info(JobKind::RescanPlugins));
    tasks.mark_running(id);
    tasks.apply_progress(id, 0.5F, "halfway");
    tasks.apply_progress(id, 0.3F, "");
    EXPECT_FLOAT_EQ(tasks.find(id)->progress, 0.5F);
    EXPECT_EQ(tasks.find(id)->status, "halfway");
    // Progress and text are handled separately: NaN leaves 0.5 in place while the text still
    // replaces the status. Below, 7.0 is limited to 1.0.
    tasks.apply_progress(id, std::numeric_limits<float>::quiet_NaN(), "still going");
    EXPECT_FLOAT_EQ(tasks.find(id)->progress, 0.5F);
    EXPECT_EQ(tasks.find(id)->status, "still going");
    tasks.apply_progress(id, 7.0F, "");
    EXPECT_FLOAT_EQ(tasks.find(id)->progress, 1.0F);
}

TEST_F(JobQueue, SnapshotListsRunningAndWaitingJobs) {
    submit(job(JobKind::RescanPlugins, "fs", &hold_));
    submit(job(JobKind::FirstRunInference, "engine", &hold_));
    submit(job(JobKind::OpenProject, "open"));
    submit(job(JobKind::SaveProject, "save"));
    submit(job(JobKind::ModelKeepalive, "keep"));
    submit(job(JobKind::BakeStems, "bake"));
    const QueueSnapshot snapshot = worker_->queue_snapshot();
    EXPECT_EQ(snapshot.running, "Rescan plugins · First-run inference");
    // Entries are kind labels, not job names, and do not follow submission order: Save project
    // precedes the earlier Open project, and Bake stems the earlier Model keepalive.
    EXPECT_EQ(snapshot.waiting, (std::vector<std::string>{"Save project", "Open project",
                                                          "Bake stems", "Model keepalive"}));
    EXPECT_EQ(snapshot.collapsed, 0U);
}

}  // namespace
}  // namespace velmora::workers
