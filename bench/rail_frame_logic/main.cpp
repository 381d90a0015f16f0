// The rail frame logic benchmark, and the ratio its goal is stated in.

#include <benchmark/benchmark.h>

#include <cstdio>

#include "velmora/bench/run_times_reporter.hpp"

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    velmora::bench::RunTimesReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double m = reporter.time("BM_RailFrameLogic");
    const double r = reporter.time("BM_ReferenceCopyCasts");
    if (m > 0 && r > 0) {
        std::printf("rail frame logic / copy of the casts: %.2f (goal: at most 4.0)\n", m / r);
    }
    benchmark::Shutdown();
    return 0;
}
