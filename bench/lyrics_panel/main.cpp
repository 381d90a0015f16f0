// The lyrics panel's benchmarks, and the figures their goal is stated in.

#include <benchmark/benchmark.h>

#include <cstdio>

#include "velmora/bench/run_times_reporter.hpp"

// Runs the registered benchmarks through one reporter, then asks it for CPU times by name and
// prints how far each case lies above BM_EmptyFrame.
int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    velmora::bench::RunTimesReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double empty = reporter.cpu_time("BM_EmptyFrame");
    for (const char* name : {"BM_Short", "BM_Long", "BM_LongFocused"}) {
        const double cpu = reporter.cpu_time(name);
        // A case without a positive time, or a run without the empty frame, prints nothing.
        if (cpu > 0 && empty > 0) {
            std::printf("%s: %.3f ms CPU beyond the empty frame (goal: at most 4)\n", name,
                        (cpu - empty) / 1e3);
        }
    }
    benchmark::Shutdown();
    return 0;
}
