// The application's per-frame poll of the job lanes (JobPoller::poll, all
// that poll_io does before it hands results on), with a sink that only
// counts in place of the result handling.
//
// Busy: ten "Open project" jobs run one after another on the Filesystem
// lane; each sends 100 progress events (40 engine log lines, 40 cache
// reports and 20 pitch reports of the tracked task, each with a message)
// and completes. Before each timed poll the job has sent everything and
// 200 us have passed, as between two frames, so the polls drain 1,000
// events and 10 completions in all. The reference pushes the same 1,000
// lines into a RenderProgress back to back. Target: the poll at most 3
// times the reference. BM_JobFrontDrainsAlone is the job front's own share:
// the same drain with callbacks that do nothing.
//
// Idle: one poll with nothing waiting, against six non-blocking receives on
// empty channels (each lane's progress and completion channel). Target: at
// most 2 times the reference.
//
// With repetitions the medians stand for each; the ratios are printed after
// the table.

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "velmora/app/job_poller.hpp"
#include "velmora/base/channel.hpp"
#include "velmora/bench/run_times_reporter.hpp"

namespace {

namespace va = velmora::app;
namespace vw = velmora::workers;
using velmora::settings::RenderLogLevel;
using velmora::settings::RenderProgress;

constexpr int kJobs = 10;
constexpr int kEventsPerJob = 100;

vw::IoProgress event_of(int i) {
    vw::IoProgress event;
    switch (i % 5) {
        case 0:
        case 1:
            event.log.emplace();
            event.log->message = "stage mel finished in 12 ms";
            event.log->target = "quorvantel::render";
            event.log->level = velmora::base::LogLevel::Info;
            break;
        case 2:
        case 3:
            event.cache.emplace();
            event.cache->track_id = "voice-1";
            event.cache->hit = i % 2 == 0;
            event.cache->stage = velmora::studio::Stage::Mel;
            break;
        default:
            event.f0_progress = vw::F0Progress{"voice-1", static_cast<std::uint64_t>(i) * 10,
                                               static_cast<std::uint64_t>(i) * 10 + 10, 1000,
                                               velmora::studio::Stage::PredictedF0};
            event.message = "Baking voice-1 · predicted F0";
            event.fraction = static_cast<float>(i) / kEventsPerJob;
            break;
    }
    return event;
}

// The lines the poll writes for one job's events.
struct Line {
    RenderLogLevel level;
    std::optional<std::string> target;
    std::string message;
};

std::vector<Line> lines_of_one_job() {
    std::vector<Line> lines;
    for (int i = 0; i < kEventsPerJob; ++i) {
        const vw::IoProgress event = event_of(i);
        if (event.log) {
            lines.push_back({RenderLogLevel::Info, event.log->target, event.log->message});
        } else if (event.cache) {
            lines.push_back(
                {RenderLogLevel::Debug, std::nullopt,
                 event.cache->hit ? "voice-1 · mel cache hit" : "voice-1 · mel cache miss"});
        } else {
            lines.push_back({RenderLogLevel::Progress, std::nullopt, event.message});
        }
    }
    return lines;
}

struct Sent {
    std::atomic<int> jobs{0};
};

// The busy run; `front_only` polls the job front with callbacks that do nothing.
void drain(benchmark::State& state, bool front_only) {
    auto sent = std::make_shared<Sent>();
    const vw::JobRunner<vw::IoTraits> runner = [sent](const vw::IoJob&, vw::IoJobContext& context) {
        for (int i = 0; i < kEventsPerJob; ++i) {
            vw::IoProgress event = event_of(i);
            event.task_id = context.task_id;
            (void)context.progress.send(std::move(event));
        }
        sent->jobs.fetch_add(1, std::memory_order_release);
        return vw::IoResult{vw::LabelsExported{}};
    };
    const std::filesystem::path data_dir = std::filesystem::temp_directory_path();
    for (auto _ : state) {
        sent->jobs.store(0);
        va::IoWorker io(runner, data_dir);
        va::JobPoller poller;
        std::string status;
        RenderProgress progress;
        std::optional<velmora::render_data::BakeStatus> bake;
        const va::PollTargets targets{status, progress, bake, {}};
        int completions = 0;
        const va::ResultSink sink = [&](vw::IoResult result, const va::ResultOrigin&) {
            benchmark::DoNotOptimize(result);
            ++completions;
        };
        std::chrono::nanoseconds polling{0};
        for (int job = 0; job < kJobs; ++job) {
            (void)io.submit_job(vw::OpenProject{});
            while (sent->jobs.load(std::memory_order_acquire) <= job) {
                std::this_thread::yield();
            }
            // The completion follows the job's last event at once.
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            while (completions <= job) {
                const auto start = std::chrono::steady_clock::now();
                if (!front_only) {
                    poller.poll(io, targets, sink, std::chrono::steady_clock::now());
                } else {
                    io.poll([](vw::IoProgress&& p) { benchmark::DoNotOptimize(p); },
                            [&](vw::TaskId, vw::IoResult&&) { ++completions; });
                }
                polling += std::chrono::steady_clock::now() - start;
            }
        }
        state.SetIterationTime(std::chrono::duration<double>(polling).count());
    }
}
void BM_PollDrainsProgressAndCompletions(benchmark::State& state) {
    drain(state, false);
}
BENCHMARK(BM_PollDrainsProgressAndCompletions)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_JobFrontDrainsAlone(benchmark::State& state) {
    drain(state, true);
}
BENCHMARK(BM_JobFrontDrainsAlone)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_RenderProgressPushesTheSameLines(benchmark::State& state) {
    const std::vector<Line> lines = lines_of_one_job();
    for (auto _ : state) {
        RenderProgress progress;
        std::chrono::nanoseconds took{0};
        for (int job = 0; job < kJobs; ++job) {
            const auto start = std::chrono::steady_clock::now();
            for (const Line& line : lines) {
                progress.push_target(line.level, line.target, line.message);
            }
            took += std::chrono::steady_clock::now() - start;
        }
        benchmark::DoNotOptimize(progress.log.size());
        state.SetIterationTime(std::chrono::duration<double>(took).count());
    }
}
BENCHMARK(BM_RenderProgressPushesTheSameLines)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_IdlePoll(benchmark::State& state) {
    const vw::JobRunner<vw::IoTraits> runner = [](const vw::IoJob&, vw::IoJobContext&) {
        return vw::IoResult{vw::Cancelled{}};
    };
    va::IoWorker io(runner, std::filesystem::temp_directory_path());
    va::JobPoller poller;
    std::string status;
    RenderProgress progress;
    std::optional<velmora::render_data::BakeStatus> bake;
    const va::PollTargets targets{status, progress, bake, {}};
    const va::ResultSink sink = [](vw::IoResult, const va::ResultOrigin&) {};
    for (auto _ : state) {
        poller.poll(io, targets, sink, std::chrono::steady_clock::now());
    }
}
BENCHMARK(BM_IdlePoll);

void BM_SixEmptyReceives(benchmark::State& state) {
    using Completion = vw::IoCompletion<vw::IoTraits>;
    auto [p1, r1] = velmora::base::unbounded_channel<vw::IoProgress>();
    auto [p2, r2] = velmora::base::unbounded_channel<vw::IoProgress>();
    auto [p3, r3] = velmora::base::unbounded_channel<vw::IoProgress>();
    auto [c1, s1] = velmora::base::unbounded_channel<Completion>();
    auto [c2, s2] = velmora::base::unbounded_channel<Completion>();
    auto [c3, s3] = velmora::base::unbounded_channel<Completion>();
    for (auto _ : state) {
        benchmark::DoNotOptimize(r1.try_recv());
        benchmark::DoNotOptimize(s1.try_recv());
        benchmark::DoNotOptimize(r2.try_recv());
        benchmark::DoNotOptimize(s2.try_recv());
        benchmark::DoNotOptimize(r3.try_recv());
        benchmark::DoNotOptimize(s3.try_recv());
    }
}
BENCHMARK(BM_SixEmptyReceives);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    velmora::bench::RunTimesReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double busy = reporter.time("BM_PollDrainsProgressAndCompletions");
    const double front = reporter.time("BM_JobFrontDrainsAlone");
    const double pushes = reporter.time("BM_RenderProgressPushesTheSameLines");
    if (busy > 0 && pushes > 0) {
        std::printf("busy poll: %.2fx the pushes (target: at most 3x)\n", busy / pushes);
    }
    if (front > 0 && pushes > 0) {
        std::printf("job front alone: %.2fx the pushes\n", front / pushes);
    }
    const double idle = reporter.time("BM_IdlePoll");
    const double receives = reporter.time("BM_SixEmptyReceives");
    if (idle > 0 && receives > 0) {
        std::printf("idle poll: %.2fx six empty receives (target: at most 2x)\n", idle / receives);
    }
    benchmark::Shutdown();
    return 0;
}
