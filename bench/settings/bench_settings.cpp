// The settings autosave compares the live settings with the last saved copy
// once per frame. Equality of two equal default records, next to a reference
// measured in the same run: one deep copy of the record. Target: equality at
// most the time of the copy.
#include <benchmark/benchmark.h>

#include "velmora/paths/app_paths.hpp"
#include "velmora/settings/app_settings.hpp"

namespace {

using velmora::settings::AppSettings;

const AppSettings& live() {
    static const AppSettings settings = velmora::settings::defaults_for(
        velmora::paths::AppPaths::portable("/opt/velmora", "/home/user/.local/share/velmora"), 8);
    return settings;
}

void BM_EqualRecords(benchmark::State& state) {
    const AppSettings& a = live();
    const AppSettings b = a;
    for (auto _ : state) {
        benchmark::DoNotOptimize(a == b);
    }
}
BENCHMARK(BM_EqualRecords);

void BM_DeepCopyReference(benchmark::State& state) {
    const AppSettings& a = live();
    for (auto _ : state) {
        AppSettings copy = a;
        benchmark::DoNotOptimize(copy);
    }
}
BENCHMARK(BM_DeepCopyReference);

}  // namespace

BENCHMARK_MAIN();
