// The job front's poll: 100 jobs run one after another on the Filesystem
// lane, each reporting 100 progress messages before it completes, and the UI
// thread polls until every completion is in (10,000 progress messages and 100
// completions in all). A lane is handed its next job only by poll, so the
// reference is the same hand-off over a std::deque under a std::mutex: a
// producer thread queues a job's messages and its completion, then waits for
// the consumer to give it the next job. Target: poll within 2 times the
// reference. Times are the whole process's CPU time (every thread).

#include <benchmark/benchmark.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <variant>

#include "velmora/workers/io_worker.hpp"

namespace {

namespace vw = velmora::workers;

constexpr int kJobs = 100;
constexpr int kProgressPerJob = 100;

struct Job {
    int number = 0;
};
struct Result {
    vw::OutcomeKind kind = vw::OutcomeKind::Completed;
    std::string message;
};
struct Progress {
    vw::TaskId task = 0;
    float fraction = 0.0F;
    std::string text;
};

struct Traits {
    using Job = ::Job;
    using Result = ::Result;
    using Progress = ::Progress;
    static vw::JobKind kind(const Job&) { return vw::JobKind::RescanPlugins; }
    static std::string label(const Job& job) {
        return std::string(vw::job_label(kind(job), false));
    }
    static bool pitch(const Job&) { return false; }
    static std::uint8_t channel(const Job&) { return 0; }
    static vw::ResultOutcome outcome(const Result& r) { return {r.kind, r.message}; }
    static Result failed(std::string message) {
        return {vw::OutcomeKind::Failed, std::move(message)};
    }
    static vw::TaskId progress_task(const Progress& p) { return p.task; }
    static float progress_fraction(const Progress& p) { return p.fraction; }
    static std::string_view progress_text(const Progress& p) { return p.text; }
};

Progress progress_of(vw::TaskId task, int i) {
    return {task, static_cast<float>(i) / kProgressPerJob, "Scanning packages"};
}

void BM_IoWorkerPoll(benchmark::State& state) {
    const vw::JobRunner<Traits> runner = [](Job, vw::JobContext<Traits>& context) {
        for (int i = 0; i < kProgressPerJob; ++i) {
            (void)context.progress.send(progress_of(context.task_id, i));
        }
        return Result{};
    };
    const std::filesystem::path data_dir = std::filesystem::temp_directory_path();
    for (auto _ : state) {
        state.PauseTiming();
        auto worker = std::make_unique<vw::IoWorker<Traits>>(runner, data_dir);
        state.ResumeTiming();
        std::size_t progress = 0;
        int completions = 0;
        int submitted = 0;
        // Up to the lane's capacity wait at once; poll hands the lane its
        // next one after each completion.
        while (submitted < kJobs && submitted < static_cast<int>(vw::lane_capacity)) {
            (void)worker->submit_job(Job{submitted++});
        }
        // A job's last progress messages may still wait behind the
        // completion drained with them; the UI takes them on its next poll.
        constexpr auto kAllProgress = static_cast<std::size_t>(kJobs) * kProgressPerJob;
        while (completions < kJobs || progress < kAllProgress) {
            worker->poll([&](Progress&&) { ++progress; },
                         [&](vw::TaskId, Result&&) {
                             ++completions;
                             if (submitted < kJobs) {
                                 (void)worker->submit_job(Job{submitted++});
                             }
                         });
        }
        state.PauseTiming();
        worker.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_IoWorkerPoll)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

using Message = std::variant<Progress, Result>;

void BM_DequeUnderMutex(benchmark::State& state) {
    for (auto _ : state) {
        std::mutex mutex;
        std::condition_variable next_job;
        std::deque<Message> queue;
        int handed_out = 1;  // the first job is handed out at once
        std::thread producer([&] {
            for (int job = 0; job < kJobs; ++job) {
                {
                    std::unique_lock lock(mutex);
                    next_job.wait(lock, [&] { return handed_out > job; });
                }
                for (int i = 0; i < kProgressPerJob; ++i) {
                    std::lock_guard lock(mutex);
                    queue.emplace_back(progress_of(static_cast<vw::TaskId>(job) + 1, i));
                }
                std::lock_guard lock(mutex);
                queue.emplace_back(Result{});
            }
        });
        std::size_t progress = 0;
        int completions = 0;
        std::deque<Message> taken;
        while (completions < kJobs) {
            {
                std::lock_guard lock(mutex);
                taken.swap(queue);
            }
            for (Message& message : taken) {
                if (auto* p = std::get_if<Progress>(&message)) {
                    Progress moved = std::move(*p);
                    benchmark::DoNotOptimize(moved);
                    ++progress;
                } else {
                    ++completions;
                    std::lock_guard lock(mutex);
                    ++handed_out;
                    next_job.notify_one();
                }
            }
            taken.clear();
        }
        producer.join();
        if (progress != static_cast<std::size_t>(kJobs) * kProgressPerJob) {
            state.SkipWithError("progress messages were lost");
        }
    }
}
BENCHMARK(BM_DequeUnderMutex)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
