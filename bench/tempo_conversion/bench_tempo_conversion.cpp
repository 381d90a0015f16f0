// 10,000 tick_to_seconds calls over a 200-point map stored out of order,
// against copying and stable-sorting the same map 10,000 times: every
// conversion of a map out of order normalises a fresh copy of it, so the
// sort is the floor. Target: at most 1.5 times the reference.
//
// 10,000 conversions through one `TempoConverter` (the map normalised once),
// and 10,000 free conversions over the map in normal form (no copy), against
// a binary search over the sorted points for each tick. Target for the
// converter: at most 2 times the reference.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstddef>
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

void BM_ConverterTickToSeconds(benchmark::State& state) {
    const std::vector<TempoPoint> map = unsorted_map();
    for (auto _ : state) {
        const velmora::score::tempo_map::TempoConverter tempo(480, map);
        double sum = 0.0;
        for (int i = 0; i < kCalls; ++i) {
            sum += tempo.tick_to_seconds(static_cast<double>(i) * 19.0);
        }
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_ConverterTickToSeconds)->Unit(benchmark::kMillisecond);

void BM_NormalMapTickToSeconds(benchmark::State& state) {
    const std::vector<TempoPoint> map =
        velmora::score::tempo_map::normalize_tempo_map(unsorted_map());
    for (auto _ : state) {
        double sum = 0.0;
        for (int i = 0; i < kCalls; ++i) {
            sum +=
                velmora::score::tempo_map::tick_to_seconds(480, map, static_cast<double>(i) * 19.0);
        }
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_NormalMapTickToSeconds)->Unit(benchmark::kMillisecond);

void BM_ReferenceBinarySearch(benchmark::State& state) {
    const std::vector<TempoPoint> map =
        velmora::score::tempo_map::normalize_tempo_map(unsorted_map());
    for (auto _ : state) {
        std::size_t sum = 0;
        for (int i = 0; i < kCalls; ++i) {
            const double tick = static_cast<double>(i) * 19.0;
            sum += static_cast<std::size_t>(
                std::lower_bound(
                    map.begin(), map.end(), tick,
                    [](const TempoPoint& p, double t) { return static_cast<double>(p.tick) < t; }) -
                map.begin());
        }
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_ReferenceBinarySearch)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
