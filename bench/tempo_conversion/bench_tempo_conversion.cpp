// 10,000 tick_to_seconds calls over a 200-point map stored out of order,
// against copying and stable-sorting the same map 10,000 times: every
// conversion normalises a fresh copy of the map, so the sort is the floor.
// Target: at most 1.5 times the reference.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "velmora/score/tempo_map.hpp"

namespace {

using velmora::language::TempoPoint;

constexpr int kCalls = 10'000;

std::vector<TempoPoint> unsorted_map() {
    std::vector<TempoPoint> map;
    for (std::uint32_t i = 0; i < 200; ++i) {
        map.push_back({.tick = i * 960, .bpm = 60.0 + static_cast<double>(i % 120)});
    }
    std::shuffle(map.begin(), map.end(), std::mt19937_64(3));
    return map;
}

void BM_TickToSeconds(benchmark::State& state) {
    const std::vector<TempoPoint> map = unsorted_map();
    for (auto _ : state) {
        double sum = 0.0;
        for (int i = 0; i < kCalls; ++i) {
            sum +=
                velmora::score::tempo_map::tick_to_seconds(480, map, static_cast<double>(i) * 19.0);
        }
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_TickToSeconds)->Unit(benchmark::kMillisecond);

void BM_ReferenceCopyAndStableSort(benchmark::State& state) {
    const std::vector<TempoPoint> map = unsorted_map();
    for (auto _ : state) {
        for (int i = 0; i < kCalls; ++i) {
            std::vector<TempoPoint> copy = map;
            std::stable_sort(
                copy.begin(), copy.end(),
                [](const TempoPoint& a, const TempoPoint& b) { return a.tick < b.tick; });
            benchmark::DoNotOptimize(copy.data());
        }
    }
}
BENCHMARK(BM_ReferenceCopyAndStableSort)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
