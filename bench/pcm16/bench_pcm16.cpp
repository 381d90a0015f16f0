// The float-to-16-bit conversion of every audio writer against a memcpy of
// the bytes it writes, for one second of 48 kHz samples (the buffers stay in
// cache) and for five minutes (they do not), under both sample rules. Target:
// the conversion within 2 times the memcpy; the *Ratio benchmarks run each
// pair alternately and report the ratio as the counter "ratio".

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "velmora/base/pcm16.hpp"

namespace {

using velmora::base::Pcm16Rule;

constexpr std::int64_t kSecond = 48000;
constexpr std::int64_t kFiveMinutes = 5 * 60 * kSecond;

std::vector<float> waveform(std::size_t count) {
    std::vector<float> samples(count);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        // A 440 Hz tone slightly over full scale, so that both rules clip.
        samples[i] = 1.05f * std::sin(static_cast<float>(i) * 0.0575958653f);
    }
    return samples;
}

struct Buffers {
    std::vector<float> samples;
    std::vector<std::uint8_t> source;  // what the memcpy copies: the output's size
    std::vector<std::uint8_t> out;

    explicit Buffers(std::size_t count)
        : samples(waveform(count)), source(2 * count, 0x5A), out(2 * count, 0) {}

    void copy() {
        std::memcpy(out.data(), source.data(), out.size());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    void convert(Pcm16Rule rule) {
        const bool finite = velmora::base::to_pcm16_le(samples, out, rule);
        benchmark::DoNotOptimize(finite);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
};

void set_bytes(benchmark::State& state) {
    state.SetBytesProcessed(state.iterations() * 2 * state.range(0));
}

void BM_MemcpyOfOutput(benchmark::State& state) {
    Buffers buffers(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        buffers.copy();
    }
    set_bytes(state);
}

template <Pcm16Rule R>
void BM_Pcm16(benchmark::State& state) {
    Buffers buffers(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        buffers.convert(R);
    }
    set_bytes(state);
}

template <Pcm16Rule R>
void BM_Pcm16Ratio(benchmark::State& state) {
    Buffers buffers(static_cast<std::size_t>(state.range(0)));
    using Clock = std::chrono::steady_clock;
    Clock::duration copying{};
    Clock::duration converting{};
    for (auto _ : state) {
        const auto start = Clock::now();
        buffers.copy();
        const auto middle = Clock::now();
        buffers.convert(R);
        converting += Clock::now() - middle;
        copying += middle - start;
    }
    state.counters["ratio"] = std::chrono::duration<double>(converting).count() /
                              std::chrono::duration<double>(copying).count();
}

BENCHMARK(BM_MemcpyOfOutput)->Arg(kSecond)->Arg(kFiveMinutes);
BENCHMARK(BM_Pcm16<Pcm16Rule::Clip>)->Arg(kSecond)->Arg(kFiveMinutes);
BENCHMARK(BM_Pcm16<Pcm16Rule::Headroom>)->Arg(kSecond)->Arg(kFiveMinutes);
BENCHMARK(BM_Pcm16Ratio<Pcm16Rule::Clip>)->Arg(kSecond)->Arg(kFiveMinutes);
BENCHMARK(BM_Pcm16Ratio<Pcm16Rule::Headroom>)->Arg(kSecond)->Arg(kFiveMinutes);

}  // namespace

BENCHMARK_MAIN();
