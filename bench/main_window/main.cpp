// The main window's benchmarks, and the figures their goals are stated in.

#include <benchmark/benchmark.h>

#include <cstdio>

#include "velmora/bench/run_times_reporter.hpp"

// Runs the registered benchmarks, then prints three kinds of figure from the times the reporter
// kept: each frame case beyond the empty frame, the drag against the plain Timing frame, and the
// summary against the copy and sort.
int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    velmora::bench::RunTimesReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double empty = reporter.cpu_time("BM_EmptyFrame");
    for (const char* name : {"BM_FramePlan", "BM_FrameTiming", "BM_FrameTimingNarrowMore",
                             "BM_FrameTimingDrag", "BM_FramePitch"}) {
        const double cpu = reporter.cpu_time(name);
        const double real = reporter.time(name);
        // A positive CPU time also keeps the division below defined. The empty frame is taken off
        // the first figure only: CPU 3,000, real 3,600 and empty 500 print 2.500 ms and 1.20.
        if (cpu > 0 && empty > 0) {
            std::printf(
                "%s: %.3f ms CPU beyond the empty frame (goal: at most 4); real / CPU "
                "%.2f (goal: at most 1.25)\n",
                name, (cpu - empty) / 1e3, real / cpu);
        }
    }
    const double timing = reporter.cpu_time("BM_FrameTiming");
    const double drag = reporter.cpu_time("BM_FrameTimingDrag");
    if (timing > 0 && drag > 0) {
        std::printf("timing drag / timing frame: %.2f (goal: at most 1.5)\n", drag / timing);
    }
    // This pair compares real times, not CPU times.
    const double summary = reporter.time("BM_FrameStatsSummary");
    const double sort = reporter.time("BM_ReferenceCopySort");
    if (summary > 0 && sort > 0) {
        std::printf("frame stats summary / copy and sort: %.2f (goal: at most 1.3)\n",
                    summary / sort);
    }
    benchmark::Shutdown();
    return 0;
}
