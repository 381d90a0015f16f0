#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "stand_in_job.hpp"
#include "velmora/diagnostics/thread_diagnostic.hpp"
#include "velmora/engine/testing/fake_engine.hpp"
#include "velmora/platform/repaint.hpp"
#include "velmora/test_support/scratch_folder.hpp"
#include "velmora/workers/io_worker.hpp"

namespace velmora::workers {
namespace {

namespace fs = std::filesystem;
using testing::Hold;
using testing::job;
using testing::StandInJob;
using testing::StandInProgress;
using testing::StandInResult;
using testing::StandInTraits;
using Worker = IoWorker<StandInTraits>;

// The count is atomic because the lane's thread raises it while the test thread reads it.
class CountingRepaint final : public platform::Repaint {
  public:
    void request_repaint() override { ++calls; }
    void request_repaint_after(std::chrono::nanoseconds) override {}
    std::atomic<int> calls{0};
};

// What the lane tests' runner saw of one job.
struct Seen {
    std::string name;
    std::string thread;
    // Read after a "start" job has filled its slot, so it is true for that job too. For other
    // names it tells what an earlier job left behind.
    bool slot_filled = false;
    int cancel = 0;
};

// The order of the members matters: the constructor builds the worker from the channel, the alive
// token and the data folder, so these must be declared ahead of worker_.
class JobLanes : public ::testing::Test {
  protected:
    JobLanes() : worker_(std::make_unique<Worker>(runner(channel_.first), data_.path())) {
        // The runner has its own copy of the sender. Dropping the fixture's copy leaves the
        // channel open only as long as a runner exists.
        channel_.first.reset();
        diagnostics::set_panic_data_dir(data_.path());
    }

    // "start" starts an engine child in the job's slot; "throw" throws a
    // runtime_error, "throw-string" a std::string, "throw-text" a string
    // literal; "fail" fails; "wait-cancel" waits until its cancel counter is
    // set.
    JobRunner<StandInTraits> runner(base::Sender<Seen> seen) {
        // The captured copy of alive_ is not used in the body. It lives as long as the runner
        // does, which lets a test see through a weak_ptr when the lanes have let go of it.
        return [this, seen = std::move(seen), alive = alive_](const StandInJob& j,
                                                              JobContext<StandInTraits>& context) {
            // A job with a Hold blocks here, before it does or reports anything.
            testing::wait_for_hold(j);
            if (j.name == "start") {
                const auto launch =
                    engine::testing::launch_for(engine::testing::fake_engine_program());
                // On failure the job returns before it sends its Seen, so the test's next_seen()
                // times out and the result carries "no engine".
                if (!ensure_engine(context.engine, launch, projects_.project("p.velmora"), 1,
                                   std::nullopt)) {
                    return StandInResult{OutcomeKind::Failed, "no engine"};
                }
            }
            if (j.name == "wait-cancel") {
                // Bounded, so a cancel that never arrives ends in a report with a count of 0 and
                // not in a stuck lane.
                const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
                while (context.cancel.load() == 0 && std::chrono::steady_clock::now() < deadline) {
                    std::this_thread::yield();
                }
            }
            (void)seen.send(Seen{j.name, std::string(base::current_thread_name()),
                                 context.engine.has_value(), context.cancel.load()});
            // The report has already been sent at this point, so next_seen() works for throwing
            // jobs as well. The three throws cover an exception object, a std::string and a plain
            // character pointer.
            if (j.name == "throw") {
                throw std::runtime_error("the job broke");
            }
            if (j.name == "throw-string") {
                throw std::string("a string broke it");
            }
            if (j.name == "throw-text") {
                throw "a literal broke it";
            }
            if (j.name == "fail") {
                return StandInResult{OutcomeKind::Failed, "the job failed"};
            }
            return StandInResult{OutcomeKind::Completed, j.name};
        };
    }

    // A refused job is recorded as a test failure and gives id 0, so the test goes on. Tests that
    // expect a refusal call submit_job themselves.
    TaskId submit(StandInJob j, RepaintHandle repaint = {}) {
        auto id = worker_->submit_job(std::move(j), std::move(repaint));
        EXPECT_TRUE(id.has_value());
        return id.value_or(0);
    }

    // Blocks for up to five seconds. On a timeout it records a failure and returns a default Seen
    // with an empty name.
    Seen next_seen() {
        auto seen = seen_.recv_for(std::chrono::seconds(5));
        EXPECT_TRUE(seen.has_value());
        return seen.value_or(Seen{});
    }

    // Polls until `count` results have arrived, for up to five seconds.
    void poll_until_results(std::size_t count) {
        // The count covers everything in results_, not just new arrivals: callers either clear the
        // list first or pass a running total. The final assertion also fails if more results
        // arrive than asked for, and it leaves only this helper, not the calling test.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (results_.size() < count && std::chrono::steady_clock::now() < deadline) {
            worker_->poll(
                [](const StandInProgress&) {},
                [this](TaskId id, StandInResult r) { results_.emplace_back(id, std::move(r)); });
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_EQ(results_.size(), count);
    }

    std::vector<std::string> diagnostic_files() const {
        std::vector<std::string> names;
        const fs::path folder = diagnostics::panics_folder(data_.path());
        // The folder may not exist when nothing has been recorded; that gives an empty list, where
        // iterating over it would throw.
        if (fs::exists(folder)) {
            for (const auto& entry : fs::directory_iterator(folder)) {
                names.push_back(entry.path().filename().string());
            }
        }
        return names;
    }

    std::string diagnostic_text(std::string_view thread) const {
        const fs::path path =
            diagnostics::panics_folder(data_.path()) /
            diagnostics::diagnostic_file_name(thread, std::chrono::system_clock::now());
        // A file that can't be opened reads as an empty string, so the comparison in the test
        // fails with the missing text.
        std::ifstream in(path);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    test_support::ScratchFolder data_;
    engine::testing::FakeProjects projects_;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
    std::pair<base::Sender<Seen>, base::Receiver<Seen>> channel_ = base::unbounded_channel<Seen>();
    // Refers into channel_, so it has to be declared after it.
    base::Receiver<Seen>& seen_ = channel_.second;
    std::unique_ptr<Worker> worker_;
    std::vector<std::pair<TaskId, StandInResult>> results_;
};

// Each case runs two jobs on the same lane. "start" fills the slot, then "look", which has no
// branch of its own in the runner, only reports whether the slot is still filled: true on the
// engine lane, false on the filesystem lane.
TEST_F(JobLanes, EngineSlotOutlivesItsJobButAFilesystemSlotDoesNot) {
    struct Case {
        JobKind kind;
        std::string thread;
        bool kept;
    };
    const std::vector<Case> cases = {
        {JobKind::FirstRunInference, "velmora-engine", true},
        {JobKind::RescanPlugins, "velmora-fs", false},
    };
    for (const Case& c : cases) {
        submit(job(c.kind, "start"));
        const Seen started = next_seen();
        EXPECT_EQ(started.thread, c.thread);
        EXPECT_TRUE(started.slot_filled);
        // Emptied so that the wait for one result counts this job alone.
        results_.clear();
        poll_until_results(1);
        ASSERT_EQ(results_[0].second.kind, OutcomeKind::Completed) << results_[0].second.message;
        submit(job(c.kind, "look"));
        EXPECT_EQ(next_seen().slot_filled, c.kept) << c.thread;
        results_.clear();
        poll_until_results(1);
    }
}

TEST_F(JobLanes, FailedJobWritesOneErrorRecord) {
    auto repaint = std::make_shared<CountingRepaint>();
    submit(job(JobKind::FirstRunInference, "fail"), repaint);
    poll_until_results(1);
    EXPECT_EQ(results_[0].second.kind, OutcomeKind::Failed);
    // The lane asks for the repaint just after it sends the completion.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (repaint->calls.load() == 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(repaint->calls.load(), 1);
    const std::string text = diagnostic_text("velmora-engine");
    // Compares the whole text, so a second record appended to the same file would fail here; the
    // file count below covers a record written elsewhere.
    EXPECT_EQ(text, "--- error ---\nthread: velmora-engine\nerror: the job failed\n");
    EXPECT_EQ(diagnostic_files().size(), 1U);
}

// The held job occupies the engine lane while two more queue behind it, one of them of another
// kind that shares the lane. Once it throws, all three tasks fail, but with different texts: the
// running one "stopped unexpectedly", the queued ones "is unavailable".
TEST_F(JobLanes, ThrowingJobStopsOnlyItsLane) {
    Hold hold;
    const TaskId running = submit(job(JobKind::FirstRunInference, "throw", &hold));
    const TaskId waiting_a = submit(job(JobKind::FirstRunInference, "a"));
    const TaskId waiting_b = submit(job(JobKind::ModelKeepalive, "b"));
    hold.release();
    // One result, not three: the queued jobs fail in the task list without a result of their own.
    poll_until_results(1);
    EXPECT_EQ(results_[0].first, running);
    EXPECT_EQ(results_[0].second.kind, OutcomeKind::Failed);
    EXPECT_EQ(results_[0].second.message, "Engine task lane stopped unexpectedly");
    const auto& tasks = worker_->tasks();
    EXPECT_EQ(tasks.find(running)->state, TaskState::Failed);
    for (const TaskId id : {waiting_a, waiting_b}) {
        EXPECT_EQ(tasks.find(id)->state, TaskState::Failed);
        EXPECT_EQ(tasks.find(id)->status, "Engine task lane is unavailable");
    }
    // With the lane gone, a new job is refused at submission and gets no task id.
    auto refused = worker_->submit_job(job(JobKind::BakeStems, "later"));
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(submit_error_text(refused.error()), "Engine task lane is unavailable");

    submit(job(JobKind::RescanPlugins, "fs"));
    submit(job(JobKind::InstallModel, "install"));
    // A running total: the one failure from before plus one result from each of the two other
    // lanes. Those two may arrive in either order, so only their kind is checked.
    poll_until_results(3);
    EXPECT_EQ(results_[1].second.kind, OutcomeKind::Completed);
    EXPECT_EQ(results_[2].second.kind, OutcomeKind::Completed);

    const std::string text = diagnostic_text("velmora-engine");
    // Only the start is compared, since the backtrace that follows varies.
    EXPECT_TRUE(
        text.starts_with("--- panic ---\nthread: velmora-engine\nlocation: unknown\n"
                         "panic: the job broke\n\nbacktrace:\n"))
        << text;
    // Recorded once: the hook's record, and no lane record of its own.
    EXPECT_EQ(text.find("--- panic ---", 1), std::string::npos) << text;
}

// Neither value derives from std::exception, so the message has to come from the thrown string
// itself. The two cases use different lanes, because a throw stops the lane it happens on.
TEST_F(JobLanes, ThrownStringsAreRecordedAsTheirMessage) {
    struct Case {
        JobKind kind;
        std::string job;
        std::string thread;
        std::string message;
    };
    const std::vector<Case> cases = {
        {JobKind::RescanPlugins, "throw-string", "velmora-fs", "a string broke it"},
        {JobKind::InstallModel, "throw-text", "velmora-install", "a literal broke it"},
    };
    for (const Case& c : cases) {
        submit(job(c.kind, c.job));
    }
    poll_until_results(cases.size());
    for (const Case& c : cases) {
        const std::string text = diagnostic_text(c.thread);
        EXPECT_TRUE(text.starts_with("--- panic ---\nthread: " + c.thread +
                                     "\nlocation: unknown\npanic: " + c.message +
                                     "\n\nbacktrace:\n"))
            << text;
    }
}

TEST_F(JobLanes, CancelRightAfterTheHandOverReachesTheJob) {
    const TaskId id = submit(job(JobKind::FirstRunInference, "wait-cancel"));
    // The false does not mean that the request was lost: the job goes on to report a count of 1.
    EXPECT_FALSE(worker_->cancel_task(id));
    EXPECT_EQ(next_seen().cancel, 1);
    poll_until_results(1);
    // The count belongs to the lane and is back at 0 once the job is done, so the next job does
    // not start out cancelled.
    EXPECT_EQ(worker_->lane_of(TaskLane::Engine).cancel_counter().load(), 0);
}

TEST_F(JobLanes, CancelCounterSaturates) {
    Hold hold;
    const TaskId id = submit(job(JobKind::FirstRunInference, "held", &hold));
    // 300 requests exceed what 8 bits can hold. A wrapping counter would end at 300 - 256 = 44,
    // and after exactly 256 requests it would read as no cancel at all.
    for (int i = 0; i < 300; ++i) {
        (void)worker_->cancel_task(id);
    }
    // Checked while the job is still held, because the count goes back to 0 when a job ends.
    EXPECT_EQ(worker_->lane_of(TaskLane::Engine).cancel_counter().load(), 255);
    hold.release();
    EXPECT_EQ(next_seen().cancel, 255);
    poll_until_results(1);
}

TEST_F(JobLanes, DroppingTheFrontEndsTheThreadsAfterTheirJobs) {
    Hold hold;
    submit(job(JobKind::FirstRunInference, "held", &hold));
    std::weak_ptr<int> alive = alive_;
    // The fixture's own reference has to go first, or the weak pointer could never expire. After
    // that only the runner's copies keep the token alive.
    alive_.reset();
    // Returns while the job is still held, so dropping the worker does not wait for its threads.
    worker_.reset();
    EXPECT_FALSE(alive.expired());  // the running job still holds its lane
    hold.release();
    EXPECT_EQ(next_seen().name, "held");
    // The thread lets go of the runner some time after the job's report, so the test waits for it
    // instead of checking once.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!alive.expired() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(alive.expired());
}

}  // namespace
}  // namespace velmora::workers
