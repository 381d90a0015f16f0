// The RON float formatter against std::to_chars alone on the same values.
// The formatter's extra work (re-laying the digits out without an exponent,
// ".0" on whole numbers) should stay under 1.5 times the cost of to_chars;
// BM_RonFloatOverhead reports that ratio as the counter "ratio".

#include <benchmark/benchmark.h>

#include <array>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "velmora/base/float_text.hpp"

namespace {

// Values like the ones track definitions hold: gains, pans, milliseconds,
// easing points, with a few whole numbers and tiny values among them.
template <class F>
std::vector<F> sample_values() {
    std::mt19937 rng(7);
    std::uniform_real_distribution<F> unit(-1, 1);
    std::uniform_int_distribution<int> whole(0, 2000);
    std::vector<F> values;
    for (int i = 0; i < 4096; ++i) {
        switch (i % 4) {
            case 0:
                values.push_back(unit(rng));
                break;
            case 1:
                values.push_back(unit(rng) * F(500));
                break;
            case 2:
                values.push_back(static_cast<F>(whole(rng)));
                break;
            default:
                values.push_back(unit(rng) * F(1e-4));
                break;
        }
    }
    return values;
}

template <class F>
void to_chars_all(const std::vector<F>& values, std::array<char, 64>& buf) {
    for (F v : values) {
        const auto r = std::to_chars(buf.data(), buf.data() + buf.size(), v);
        benchmark::DoNotOptimize(r.ptr);
    }
}

template <class F>
void ron_all(const std::vector<F>& values, std::string& out) {
    for (F v : values) {
        out.clear();
        velmora::base::append_ron_float(out, v);
        benchmark::DoNotOptimize(out.data());
    }
}

template <class F>
void BM_ToChars(benchmark::State& state) {
    const auto values = sample_values<F>();
    std::array<char, 64> buf{};
    for (auto _ : state) {
        to_chars_all(values, buf);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(values.size()));
}

template <class F>
void BM_RonFloat(benchmark::State& state) {
    const auto values = sample_values<F>();
    std::string out;
    out.reserve(64);
    for (auto _ : state) {
        ron_all(values, out);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(values.size()));
}

// Both over the same values, alternately, timed manually; "ratio" is the
// formatter's time over to_chars' time.
template <class F>
void BM_RonFloatOverhead(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    const auto values = sample_values<F>();
    std::array<char, 64> buf{};
    std::string out;
    out.reserve(64);
    Clock::duration plain{};
    Clock::duration ron{};
    for (auto _ : state) {
        const auto t0 = Clock::now();
        to_chars_all(values, buf);
        const auto t1 = Clock::now();
        ron_all(values, out);
        const auto t2 = Clock::now();
        plain += t1 - t0;
        ron += t2 - t1;
    }
    state.counters["ratio"] = static_cast<double>(ron.count()) /
                              static_cast<double>(plain.count() > 0 ? plain.count() : 1);
}

BENCHMARK(BM_ToChars<float>);
BENCHMARK(BM_RonFloat<float>);
BENCHMARK(BM_RonFloatOverhead<float>);
BENCHMARK(BM_ToChars<double>);
BENCHMARK(BM_RonFloat<double>);
BENCHMARK(BM_RonFloatOverhead<double>);

}  // namespace
