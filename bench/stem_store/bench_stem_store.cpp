// Storing the stem of a ten-minute track (48 kHz mono) through the store, as
// the studio's stem stage does (validation, FLAC encoding, the audio id, the
// row), with the FLAC encoder on one thread (the reference) and on eight. The
// program first checks that both store a stream that decodes to the same
// samples, and fails otherwise.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "velmora/bench/run_times_reporter.hpp"
#include "velmora/store/audio.hpp"
#include "velmora/store/project_store.hpp"

namespace {

using velmora::store::AudioRole;
using velmora::store::ProjectStore;

constexpr std::uint32_t kRate = 48000;
constexpr std::size_t kFrames = std::size_t{600} * kRate;

// A voice-like signal: a few harmonics with a slow vibrato and a little noise.
const std::vector<float>& stem() {
    static const std::vector<float> samples = [] {
        std::mt19937 random(7);
        std::normal_distribution<float> noise(0.0f, 0.01f);
        std::vector<float> out(kFrames);
        double phase = 0.0;
        for (std::size_t i = 0; i < kFrames; ++i) {
            const double t = static_cast<double>(i) / kRate;
            const double f0 = 220.0 * (1.0 + 0.01 * std::sin(2 * M_PI * 5.5 * t));
            phase += 2 * M_PI * f0 / kRate;
            const double v =
                0.3 * std::sin(phase) + 0.15 * std::sin(2 * phase) + 0.07 * std::sin(3 * phase);
            out[i] = static_cast<float>(v) + noise(random);
        }
        return out;
    }();
    return samples;
}

ProjectStore memory_store() {
    auto store = ProjectStore::open_in_memory();
    if (!store) {
        std::abort();
    }
    return std::move(*store);
}

// The stem stored on `threads` encoder threads, read back.
std::vector<float> stored_and_loaded(ProjectStore& store, std::uint32_t threads) {
    velmora::store::set_flac_encoder_threads(threads);
    auto id = store.put_audio("voice-1", AudioRole::Stem, kRate, 1,
                              "stem on " + std::to_string(threads), stem());
    velmora::store::set_flac_encoder_threads(0);
    if (!id) {
        std::fprintf(stderr, "storing failed: %s\n", id.error().display().c_str());
        std::exit(1);
    }
    auto track = store.audio(*id);
    if (!track) {
        std::fprintf(stderr, "loading failed: %s\n", track.error().display().c_str());
        std::exit(1);
    }
    return std::move(track->samples);
}

void BM_StoreStem(benchmark::State& state) {
    const auto threads = static_cast<std::uint32_t>(state.range(0));
    stem();
    velmora::store::set_flac_encoder_threads(threads);
    for (auto _ : state) {
        state.PauseTiming();
        auto store = std::make_unique<ProjectStore>(memory_store());
        state.ResumeTiming();
        auto id = store->put_audio("voice-1", AudioRole::Stem, kRate, 1, "stem key", stem());
        if (!id) {
            state.SkipWithError(id.error().display().c_str());
            break;
        }
        benchmark::DoNotOptimize(id);
        state.PauseTiming();
        store.reset();
        state.ResumeTiming();
    }
    velmora::store::set_flac_encoder_threads(0);
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kFrames));
}

BENCHMARK(BM_StoreStem)
    ->Arg(1)
    ->Arg(8)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(8);

// The encoder alone, on the same samples: what more threads can speed up.
// The rest of storing (the checks, the sample conversion, the audio id and
// the row's insert) runs on the calling thread either way.
void BM_EncodeFlac(benchmark::State& state) {
    const auto threads = static_cast<std::uint32_t>(state.range(0));
    stem();
    velmora::store::set_flac_encoder_threads(threads);
    for (auto _ : state) {
        auto flac = velmora::store::encode_flac(stem(), kRate, 1);
        if (!flac) {
            state.SkipWithError(flac.error().display().c_str());
            break;
        }
        benchmark::DoNotOptimize(flac->data());
    }
    velmora::store::set_flac_encoder_threads(0);
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kFrames));
}

BENCHMARK(BM_EncodeFlac)
    ->Arg(1)
    ->Arg(8)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(8);

// The ratio the goal is stated in, and what bounds it, after the table.
void print_ratios(const velmora::bench::RunTimesReporter& reporter) {
    const double one = reporter.time("BM_StoreStem/1");
    const double eight = reporter.time("BM_StoreStem/8");
    if (one > 0 && eight > 0) {
        std::printf("one encoder thread / eight: %.2f on %u hardware threads (goal: at least 3)\n",
                    one / eight, std::thread::hardware_concurrency());
    }
    const double encode_one = reporter.time("BM_EncodeFlac/1");
    const double encode_eight = reporter.time("BM_EncodeFlac/8");
    if (one > 0 && encode_one > 0 && encode_eight > 0) {
        const double rest = std::max(one - encode_one, 0.0);
        std::printf(
            "encoder alone: one thread / eight %.2f; storing outside the encoder takes %.0f ms "
            "of %.0f ms on one thread, so even an encoder that took no time would make storing "
            "at most %.2fx faster\n",
            encode_one / encode_eight, rest, one, rest > 0 ? one / rest : 0.0);
    }
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    {
        ProjectStore store = memory_store();
        const std::vector<float> one = stored_and_loaded(store, 1);
        const std::vector<float> eight = stored_and_loaded(store, 8);
        if (one.size() != kFrames || one != eight) {
            std::fprintf(stderr, "the stems stored on one and on eight threads differ\n");
            return 1;
        }
        std::printf("decoded samples on one and on eight encoder threads: identical (%zu)\n",
                    one.size());
    }
    velmora::bench::RunTimesReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    print_ratios(reporter);
    benchmark::Shutdown();
    return 0;
}
