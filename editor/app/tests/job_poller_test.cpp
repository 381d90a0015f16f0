/*
 * Runs the job poller against a real IoWorker whose jobs follow a script instead of doing work. A
 * test submits jobs, feeds progress or a result to the script they run, and polls until the effect
 * shows in the task record, the status, the render progress, the bake status or the results handed
 * to the sink. The jobs run on the lanes' own threads, so a test first waits for a state and then
 * relies on it. A job occupies its lane until its script is given a result, which is how tests
 * keep other tasks queued.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <limits>
#include <mutex>
#include <stdexcept>
#include <string_view>
#include <thread>
#include <vector>

#include "job_limit.hpp"
#include "velmora/app/job_poller.hpp"
#include "velmora/test_support/scratch_folder.hpp"
#include "velmora/ui_testing/fake_platform.hpp"

namespace velmora::app {
namespace {

using namespace std::chrono_literals;
using render_data::BakePhase;
using render_data::BakeStatus;
using workers::IoProgress;

// Every job runs this script: it sends each batch of progress the test
// gives it, under its own task id, and returns the result it is given.
class Script {
  public:
    // Blocks the lane's thread until there is something to do. Batches go out before the result,
    // so progress queued ahead of a finish is never lost. One result ends one run; the next job on
    // the same script blocks again.
    workers::IoResult run(workers::IoJobContext& context) {
        std::unique_lock lock(mutex_);
        while (true) {
            // The condition looks at stored state, so a batch or result given before the job
            // starts is still found.
            changed_.wait(lock, [&] { return !batches_.empty() || result_; });
            if (!batches_.empty()) {
                // Each event is copied out of the batch, since its task id is filled in here. The
                // test need not know which task will run the script.
                for (IoProgress event : batches_.front()) {
                    event.task_id = context.task_id;
                    (void)context.progress.send(std::move(event));
                }
                batches_.pop_front();
                // Looks for further batches first; the result is taken only when none is left.
                continue;
            }
            auto result = std::move(*result_);
            // An optional that was moved from still counts as filled. Without the reset the next
            // job would end at once with a spent result.
            result_.reset();
            return result;
        }
    }
    void send(std::vector<IoProgress> batch) {
        const std::scoped_lock lock(mutex_);
        batches_.push_back(std::move(batch));
        changed_.notify_all();
    }
    // There is one slot, and a second result overwrites one not yet taken. Tests therefore wait
    // until the earlier job has ended before they finish the next on the same script.
    void finish(workers::IoResult result) {
        const std::scoped_lock lock(mutex_);
        result_ = std::move(result);
        changed_.notify_all();
    }

  private:
    // Guards both the batches and the result, which the test's thread writes and a lane's thread
    // takes.
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::vector<IoProgress>> batches_;
    std::optional<workers::IoResult> result_;
};

// A result as the sink received it; their order in the list is the order of delivery.
struct Handed {
    workers::IoResult result;
    ResultOrigin origin;
};

// Holds the worker, the poller and all the state a poll may change, so that tests can look at each
// effect on its own.
class JobPoll : public ::testing::Test {
  protected:
    // Lets a job still blocked in either script return, so that its lane's thread is not left
    // waiting when the members are destroyed.
    void TearDown() override {
        script->finish(workers::Cancelled{});
        background->finish(workers::Cancelled{});
    }

    // Compares the whole message, so a label that merely starts the same is not counted.
    std::size_t begins(std::string_view label) const {
        const std::string line = "begin: " + std::string(label);
        return static_cast<std::size_t>(
            std::ranges::count(render_progress.log, line, &settings::RenderLogEntry::message));
    }

    // The sink is passed anew on each call, so a test can swap it between polls. The time is the
    // manual clock's and moves only when a test advances it.
    void poll() { poller.poll(io, targets, sink, clock.steady_now()); }

    // Polls until `done` holds; false past the job limit.
    template <class Done>
    bool pump(Done done) {
        // The poll comes before the check, so a condition is never judged without at least one
        // fresh poll.
        return testing::eventually([&] {
            poll();
            return done();
        });
    }

    // Submits as the application would and tells the poller the job's kind, which it needs for the
    // origin of the result.
    workers::TaskId submit(workers::IoJob job) {
        // Read first, because the job is moved into the worker on the next line.
        const workers::JobKind kind = workers::job_kind(job);
        auto id = io.submit_job(std::move(job));
        EXPECT_TRUE(id);
        poller.record_kind(*id, kind);
        return *id;
    }

    // Looked up again on each call, so a waiting condition sees the current record. The id must be
    // one the worker knows.
    const workers::TaskRecord& record(workers::TaskId id) { return *io.tasks().find(id); }

    // Shared with the job runner below, which keeps its own reference for as long as a lane may
    // run a script.
    std::shared_ptr<Script> script = std::make_shared<Script>();
    // What a model keepalive, a background task, and a stem export's
    // render phase run.
    std::shared_ptr<Script> background = std::make_shared<Script>();
    // A first-run check runs this one, then throws: its lane thread ends.
    std::shared_ptr<Script> dying = std::make_shared<Script>();
    test_support::ScratchFolder data;
    // Picks the script by job type. Jobs on the Filesystem lane and those on the Engine lane thus
    // wait on different scripts, and a test can finish one while the other stays blocked.
    IoWorker io{[s = script, b = background, d = dying](const workers::IoJob& job,
                                                        workers::IoJobContext& context) {
                    if (std::holds_alternative<workers::FirstRunInference>(job)) {
                        (void)d->run(context);
                        // The script's result is thrown away; finishing it only chooses the moment
                        // of the exception.
                        throw std::runtime_error("the engine lane broke");
                    }
                    return std::holds_alternative<workers::ModelKeepalive>(job) ||
                                   std::holds_alternative<workers::RenderStemExport>(job)
                               ? b->run(context)
                               : s->run(context);
                },
                data.path()};
    ui_testing::ManualClock clock;
    std::string status = "ready";
    settings::RenderProgress render_progress{clock.steady_now()};
    std::optional<BakeStatus> bake_status;
    // The poller writes through these to the members above, which is why they are declared first.
    PollTargets targets{status, render_progress, bake_status, {}};
    std::vector<Handed> handed;
    ResultSink sink = [this](workers::IoResult result, const ResultOrigin& origin) {
        handed.push_back({std::move(result), origin});
    };
    JobPoller poller;
};

IoProgress message(std::string text, float fraction) {
    return IoProgress{.message = std::move(text), .fraction = fraction};
}

TEST_F(JobPoll, TheTrackedTaskShowsItsProgressAndItsEnd) {
    const workers::TaskId id = submit(workers::OpenProject{});
    ASSERT_TRUE(pump([&] { return render_progress.active; }));
    EXPECT_EQ(poller.state.tracked_task, id);
    EXPECT_EQ(render_progress.label, "Open project");
    // A further poll while the job still runs must not log a second beginning.
    poll();
    EXPECT_EQ(begins("Open project"), 1U);

    struct Step {
        std::vector<IoProgress> batch;
        float progress;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Progress never falls back: 0.5 followed by 0.3 in one batch stays 0.5. 1.7 is cut to 1.0,
    // and a value that is not a number leaves that 1.0 in place.
    const Step steps[] = {
        {{message("half", 0.5F), message("back", 0.3F)}, 0.5F},
        {{message("over", 1.7F)}, 1.0F},
        {{message("nan", nan)}, 1.0F},
    };
    for (const Step& step : steps) {
        const std::string last = step.batch.back().message;
        SCOPED_TRACE(last);
        script->send(step.batch);
        // The last message of the batch marks that all of it has been taken in, also when the
        // fraction does not move.
        ASSERT_TRUE(pump([&] { return record(id).status == last; }));
        EXPECT_FLOAT_EQ(record(id).progress, step.progress);
        EXPECT_FLOAT_EQ(render_progress.progress, step.progress);
        EXPECT_EQ(status, last);
    }

    script->finish(workers::ProjectOpened{});
    ASSERT_TRUE(pump([&] { return !handed.empty(); }));
    EXPECT_FLOAT_EQ(render_progress.progress, 1.0F);
    EXPECT_FALSE(render_progress.active);
    EXPECT_EQ(handed[0].origin,
              (ResultOrigin{id, workers::TaskLane::Filesystem, workers::JobKind::OpenProject}));
}

TEST_F(JobPoll, CacheReportsAndLogLinesAreCountedAndLogged) {
    submit(workers::OpenProject{});
    ASSERT_TRUE(pump([&] { return render_progress.active; }));
    // Two hits follow. The first reaches the maximum and the second has to stay there instead of
    // wrapping round to 0.
    poller.state.cache_hits = UINT64_MAX - 1;
    const std::size_t before = render_progress.log.size();
    // Moved on before the batch is sent, so that its log lines carry 1500 ms.
    clock.advance(1500ms);
    script->send({
        IoProgress{.cache =
                       workers::CacheProgress{
                           .track_id = "voice-2", .hit = true, .stage = studio::Stage::SelectedF0}},
        IoProgress{.cache =
                       workers::CacheProgress{
                           .track_id = "voice-2", .hit = true, .stage = studio::Stage::Mix}},
        IoProgress{.cache = workers::CacheProgress{.track_id = "voice-1",
                                                   .stage = studio::Stage::PhonePlan}},
        IoProgress{.log = diagnostics::ParsedLogLine{.message = "loaded",
                                                     .target = "quorvantel::voice",
                                                     .level = base::LogLevel::Warn}},
    });
    // Four events, four lines: two hits, a miss, whose hit flag is left at its default, and a log
    // line passed through.
    ASSERT_TRUE(pump([&] { return render_progress.log.size() >= before + 4; }));
    EXPECT_EQ(poller.state.cache_hits, UINT64_MAX);
    EXPECT_EQ(poller.state.cache_misses, 1U);
    const auto& first = render_progress.log[before];
    EXPECT_EQ(first.message, "voice-2 · selected_f0 cache hit");
    EXPECT_EQ(first.level, settings::RenderLogLevel::Debug);
    EXPECT_DOUBLE_EQ(first.elapsed_ms, 1500.0);  // the run began at the clock's start
    EXPECT_EQ(render_progress.log[before + 2].message, "voice-1 · phone_plan cache miss");
    const auto& line = render_progress.log[before + 3];
    EXPECT_EQ(line.message, "loaded");
    EXPECT_EQ(line.target, "quorvantel::voice");
    EXPECT_EQ(line.level, settings::map_log_level(static_cast<std::uint8_t>(base::LogLevel::Warn)));
    EXPECT_DOUBLE_EQ(line.elapsed_ms, 1500.0);
}

TEST_F(JobPoll, PitchReportsMoveTheTrackedBakeStatus) {
    submit(workers::OpenProject{});
    ASSERT_TRUE(pump([&] { return render_progress.active; }));
    using studio::Stage;
    const auto f0 = [](std::string track, std::uint64_t first, std::uint64_t end,
                       std::uint64_t total, Stage stage) {
        return IoProgress{.f0_progress =
                              workers::F0Progress{std::move(track), first, end, total, stage}};
    };
    // The bake status before one event and the status it must leave.
    struct Case {
        const char* what;
        std::optional<BakeStatus> before;
        IoProgress event;
        std::optional<BakeStatus> after;
    };
    // A predicted phrase of 100 to 300 sets ready to its start, 100, not its end. A start of 150
    // below a ready of 200 moves only the total. An end before the start is raised to it, giving
    // the empty phrase 300 to 300. A selected pitch makes ready equal to the total, and its
    // smaller total of 600 does not lower the 800. Another track or stage changes nothing.
    const Case cases[] = {
        {"predicted on queued", std::nullopt, f0("voice-1", 100, 300, 800, Stage::PredictedF0),
         BakeStatus{"voice-1", render_data::BakePhrase{100, 300}, 100, 800, BakePhase::Baking}},
        {"start below ready", BakeStatus{"voice-1", std::nullopt, 200, 800, BakePhase::Baking},
         f0("voice-1", 150, 400, 900, Stage::PredictedF0),
         BakeStatus{"voice-1", std::nullopt, 200, 900, BakePhase::Baking}},
        {"end before start", BakeStatus{"voice-1", std::nullopt, 0, 0, BakePhase::Queued},
         f0("voice-1", 300, 100, 800, Stage::PredictedF0),
         BakeStatus{"voice-1", render_data::BakePhrase{300, 300}, 300, 800, BakePhase::Baking}},
        {"selected",
         BakeStatus{"voice-1", render_data::BakePhrase{1, 2}, 10, 800, BakePhase::Baking},
         f0("voice-1", 0, 0, 600, Stage::SelectedF0),
         BakeStatus{"voice-1", std::nullopt, 800, 800, BakePhase::Ready}},
        {"another track", BakeStatus{"voice-1", std::nullopt, 10, 800, BakePhase::Baking},
         f0("voice-2", 0, 900, 900, Stage::SelectedF0),
         BakeStatus{"voice-1", std::nullopt, 10, 800, BakePhase::Baking}},
        {"another stage", BakeStatus{"voice-1", std::nullopt, 10, 800, BakePhase::Baking},
         f0("voice-1", 0, 900, 900, Stage::Mel),
         BakeStatus{"voice-1", std::nullopt, 10, 800, BakePhase::Baking}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        bake_status = c.before;
        IoProgress event = c.event;
        // The case's name travels as the message, so the status tells when the event was taken in,
        // even where the bake status must stay the same.
        event.message = c.what;
        script->send({event});
        ASSERT_TRUE(pump([&] { return status == c.what; }));
        EXPECT_EQ(bake_status, c.after);
    }
}

TEST_F(JobPoll, ABackgroundTaskLeavesWhatTheUserSees) {
    // Submitted first and left running, so it is the tracked task while the keepalive goes by.
    const workers::TaskId tracked = submit(workers::OpenProject{});
    const workers::TaskId id = submit(workers::ModelKeepalive{});
    ASSERT_TRUE(pump([&] { return record(id).state == workers::TaskState::Running; }));
    EXPECT_EQ(poller.state.tracked_task, tracked);
    const std::size_t before = render_progress.log.size();
    const std::string label = render_progress.label;
    bake_status = BakeStatus{.track_id = "voice-1"};
    // One event with everything a report can carry. Only the task's own record, the cache count
    // and one log line may react; the status, the shown progress and the bake status stay.
    background->send({IoProgress{
        .message = "warming",
        .f0_progress = workers::F0Progress{"voice-1", 100, 300, 800, studio::Stage::PredictedF0},
        .cache = workers::CacheProgress{.track_id = "voice-1"},
        .fraction = 0.4F}});
    ASSERT_TRUE(pump([&] { return record(id).status == "warming"; }));
    EXPECT_FLOAT_EQ(record(id).progress, 0.4F);
    EXPECT_EQ(status, "ready");
    EXPECT_FLOAT_EQ(render_progress.progress, 0.0F);
    EXPECT_EQ(render_progress.label, label);
    EXPECT_EQ(bake_status, BakeStatus{.track_id = "voice-1"});
    EXPECT_EQ(poller.state.cache_misses, 1U);
    EXPECT_EQ(render_progress.log.size(), before + 1);

    const auto sink_shows = sink;
    // Stands for a result handler that writes to what the user sees. After a background result the
    // poller has to put the status and the bake status back, while the result itself still
    // arrives.
    sink = [&](workers::IoResult result, const ResultOrigin& origin) {
        status = "Failed: gone";
        bake_status.reset();
        sink_shows(std::move(result), origin);
    };
    background->finish(workers::Failed{"gone"});
    ASSERT_TRUE(pump([&] { return !handed.empty(); }));
    EXPECT_EQ(status, "ready");
    EXPECT_EQ(bake_status, BakeStatus{.track_id = "voice-1"});
    EXPECT_TRUE(std::holds_alternative<workers::Failed>(handed[0].result));
    EXPECT_EQ(handed[0].origin.lane, workers::TaskLane::Engine);
    EXPECT_EQ(record(id).state, workers::TaskState::Failed);
}

// Each next lane is kept busy, so that between phases the task is seen
// back in Queued, waiting for it.
TEST_F(JobPoll, AStemExportRunsItsPhasesUnderOneTask) {
    // Holds the Engine lane, so the render phase will have to queue behind it.
    const workers::TaskId keepalive = submit(workers::ModelKeepalive{});
    const workers::TaskId id = submit(workers::PrepareStemExport{});
    ASSERT_TRUE(pump([&] { return record(keepalive).state == workers::TaskState::Running; }));
    script->finish(workers::StemExportPrepared{});
    // The task keeps its id and moves to the other lane.
    ASSERT_TRUE(pump([&] { return record(id).lane == workers::TaskLane::Engine; }));
    EXPECT_EQ(record(id).state, workers::TaskState::Queued);
    EXPECT_EQ(record(id).status, "queued next phase");

    // Takes the Filesystem lane, free since the preparation ended, before the render is done. The
    // writing phase then has to wait as well.
    const workers::TaskId open = submit(workers::OpenProject{});
    background->finish(workers::Cancelled{});
    // The keepalive and the render share a script with one result slot. Once the render runs, the
    // keepalive has taken its result and the next can be given.
    ASSERT_TRUE(pump([&] { return record(id).state == workers::TaskState::Running; }));
    background->finish(workers::StemExportRendered{});
    ASSERT_TRUE(pump([&] { return record(id).lane == workers::TaskLane::Filesystem; }));
    EXPECT_EQ(record(id).state, workers::TaskState::Queued);
    EXPECT_EQ(record(id).status, "queued next phase");

    script->finish(workers::ProjectOpened{});
    // The same wait on the other script: the project must have taken its result before the export
    // is given its own.
    ASSERT_TRUE(pump([&] { return record(id).state == workers::TaskState::Running; }));
    script->finish(workers::StemsExported{});
    ASSERT_TRUE(pump([&] { return record(id).state == workers::TaskState::Completed; }));
    std::vector<workers::TaskId> tasks;
    tasks.reserve(handed.size());
    for (const Handed& h : handed) {
        tasks.push_back(h.origin.task);
    }
    // The export appears once and last, as the results of its first two phases go to the poller
    // and not to the sink.
    EXPECT_EQ(tasks, (std::vector<workers::TaskId>{keepalive, open, id}));
    EXPECT_TRUE(std::holds_alternative<workers::StemsExported>(handed.back().result));
    // The origin names the phase that ended the task, not the preparation it was submitted as.
    EXPECT_EQ(handed.back().origin.kind, workers::JobKind::WriteStemExport);
}

TEST_F(JobPoll, ACancelDuringAPhaseEndsTheExport) {
    const workers::TaskId id = submit(workers::PrepareStemExport{});
    ASSERT_TRUE(pump([&] { return record(id).state == workers::TaskState::Running; }));
    // One cancelled while it waits ends with no result.
    const workers::TaskId waiting = submit(workers::OpenProject{});
    EXPECT_TRUE(poller.cancel_task(io, waiting));
    // The running job is not broken off: its script still reports a finished preparation. The
    // poller has to turn that into a cancelled task and start no render.
    poller.cancel_task(io, id);
    script->finish(workers::StemExportPrepared{});
    ASSERT_TRUE(pump([&] { return !handed.empty(); }));
    EXPECT_TRUE(std::holds_alternative<workers::Cancelled>(handed[0].result));
    EXPECT_EQ(record(id).state, workers::TaskState::Cancelled);
    // An idle Engine lane shows that no render phase was submitted.
    EXPECT_TRUE(io.lane_of(workers::TaskLane::Engine).idle());
    EXPECT_EQ(record(waiting).state, workers::TaskState::Cancelled);
    ASSERT_EQ(handed.size(), 1U);
    // Both requests are forgotten once their tasks have ended.
    EXPECT_TRUE(poller.state.cancel_requested.empty());
}

TEST_F(JobPoll, ARefusedNextPhaseFailsTheTask) {
    const workers::TaskId id = submit(workers::PrepareStemExport{});
    const workers::TaskId keepalive = submit(workers::ModelKeepalive{});
    // Once it runs, the keepalive no longer takes a place in the queue. Otherwise the last of the
    // submissions below would be refused.
    ASSERT_TRUE(pump([&] { return record(keepalive).state == workers::TaskState::Running; }));
    // Fills each waiting place, so the render phase finds no room.
    for (std::size_t i = 0; i < workers::lane_capacity; ++i) {
        submit(workers::ModelKeepalive{});
    }
    const std::size_t before = render_progress.log.size();
    script->finish(workers::StemExportPrepared{});
    ASSERT_TRUE(pump([&] { return record(id).state == workers::TaskState::Failed; }));
    EXPECT_EQ(record(id).status, "Engine task queue is full (capacity 64)");
    // The export was submitted first and is the tracked task, so its failure also reaches the
    // status and the render progress, with one error line in the log.
    EXPECT_EQ(status, "Engine task queue is full (capacity 64)");
    EXPECT_EQ(render_progress.label, status);
    EXPECT_FALSE(render_progress.active);
    ASSERT_EQ(render_progress.log.size(), before + 1);
    EXPECT_EQ(render_progress.log.back().level, settings::RenderLogLevel::Error);
    // The failure is the poller's own, so the sink gets no result for it.
    EXPECT_TRUE(handed.empty());
}

}  // namespace
}  // namespace velmora::app

namespace velmora::app {
namespace {

TEST_F(JobPoll, ADeferredResultWaitsForAnIdleEngineLane) {
    const workers::TaskId keepalive = submit(workers::ModelKeepalive{});
    ASSERT_TRUE(pump([&] { return record(keepalive).state == workers::TaskState::Running; }));
    poller.defer(workers::ProjectSaved{}, ResultOrigin{.task = 90});
    // There is room for one deferred result: this one replaces the project save, which is never
    // delivered.
    poller.defer(workers::LabelsExported{}, ResultOrigin{.task = 91});
    poll();
    // The Engine lane is still busy, so a poll alone must not release it.
    EXPECT_TRUE(handed.empty());
    background->finish(workers::Cancelled{});
    ASSERT_TRUE(pump([&] { return handed.size() >= 2; }));
    // The keepalive's own result comes first; its end is what frees the lane for the deferred one.
    EXPECT_TRUE(std::holds_alternative<workers::Cancelled>(handed[0].result));
    EXPECT_TRUE(std::holds_alternative<workers::LabelsExported>(handed[1].result));
    EXPECT_EQ(handed[1].origin.task, 91U);
    EXPECT_FALSE(poller.state.deferred);
}

TEST_F(JobPoll, ASettingsSaveEndingWithAnotherResultAsksForANewSave) {
    settings::AppSettings live;
    live.timing_debounce_ms = 120;
    settings::SettingsSaveState saving{settings::AppSettings{}};
    targets.settings_save = &saving;
    const workers::TaskId id = submit(workers::SaveSettings{});
    // Ties the save in progress to the task, so the end of that task can be matched to these
    // settings.
    saving.accepted(id, live);
    const auto now = std::chrono::steady_clock::now();
    // No new save is asked for while the same settings are on their way.
    EXPECT_FALSE(saving.decide(live, now));
    script->finish(workers::Cancelled{});
    ASSERT_TRUE(pump([&] { return !handed.empty(); }));
    // The same instant as before, so the changed answer comes from the cancelled save and not from
    // time passing. The settings count as unsaved and are offered again.
    EXPECT_EQ(saving.decide(live, now), live);
}

TEST_F(JobPoll, ADyingEngineLaneFailsItsTasksAndTheOthersGoOn) {
    const workers::TaskId running = submit(workers::FirstRunInference{});
    ASSERT_TRUE(pump([&] { return record(running).state == workers::TaskState::Running; }));
    // Queued behind the job that will break the lane.
    const workers::TaskId waiting[] = {submit(workers::ModelKeepalive{}),
                                       submit(workers::ModelKeepalive{})};
    const workers::TaskId open = submit(workers::OpenProject{});
    // Releases the job, which then throws on the lane's thread.
    dying->finish(workers::Cancelled{});
    ASSERT_TRUE(pump([&] { return !handed.empty(); }));
    // Only the running task hands over a result. The two that waited fail in their records alone,
    // with a different message.
    ASSERT_EQ(handed.size(), 1U);
    const auto* failed = std::get_if<workers::Failed>(&handed[0].result);
    ASSERT_NE(failed, nullptr);
    EXPECT_EQ(failed->message, "Engine task lane stopped unexpectedly");
    EXPECT_EQ(handed[0].origin, (ResultOrigin{running, workers::TaskLane::Engine,
                                              workers::JobKind::FirstRunInference}));
    EXPECT_EQ(record(running).state, workers::TaskState::Failed);
    for (const workers::TaskId id : waiting) {
        EXPECT_EQ(record(id).state, workers::TaskState::Failed);
        EXPECT_EQ(record(id).status, "Engine task lane is unavailable");
    }
    // Goes to the worker directly, as the fixture's helper expects a job to be accepted.
    auto refused = io.submit_job(workers::ModelKeepalive{});
    ASSERT_FALSE(refused);
    EXPECT_EQ(workers::submit_error_text(refused.error()), "Engine task lane is unavailable");

    // Nothing more comes of the dead lane; the Filesystem lane goes on.
    script->finish(workers::ProjectOpened{});
    ASSERT_TRUE(pump([&] { return handed.size() >= 2; }));
    // One more poll, so that a late result from the dead lane would show in the count.
    poll();
    ASSERT_EQ(handed.size(), 2U);
    EXPECT_EQ(handed[1].origin.task, open);
    EXPECT_EQ(record(open).state, workers::TaskState::Completed);
}

}  // namespace
}  // namespace velmora::app
