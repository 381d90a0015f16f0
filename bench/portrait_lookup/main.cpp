// The portrait lookup benchmark, and the ratio its goal is stated in.

#include <benchmark/benchmark.h>

#include <cstdio>

#include "velmora/bench/run_times_reporter.hpp"

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    velmora::bench::RunTimesReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double m = reporter.time("BM_PortraitLookups");
    const double r = reporter.time("BM_ReferenceLockedMapLookups");
    if (m > 0 && r > 0) {
        std::printf("portrait lookups / locked map lookups: %.2f (goal: at most 3.0)\n", m / r);
    }
    benchmark::Shutdown();
    return 0;
}
