#pragma once

// Repeated runs of a benchmark on a machine that others share: one run says
// little, so the program runs the repetitions itself and reports their
// median and spread (mean, standard deviation, and the lowest and highest
// run) for its time and every counter, the aggregates only.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

namespace velmora::bench {

template <int Count>
void repetitions(benchmark::internal::Benchmark* b) {
    b->Repetitions(Count)
        ->ReportAggregatesOnly(true)
        ->ComputeStatistics(
            "min", [](const std::vector<double>& v) { return *std::ranges::min_element(v); })
        ->ComputeStatistics(
            "max", [](const std::vector<double>& v) { return *std::ranges::max_element(v); });
}

// Five repetitions, for the benchmarks whose single runs are noisiest.
inline void noisy_repetitions(benchmark::internal::Benchmark* b) {
    repetitions<5>(b);
}

}  // namespace velmora::bench
