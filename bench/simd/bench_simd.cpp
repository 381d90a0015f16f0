// The vector-math kernels over 1k, 10k and 100k floats against the same
// kernel source compiled with -fno-tree-vectorize, in the same run. Targets
// at 10k: add, mul, scale and mix at least 2 times the reference and
// bit-identical to it; hertzToCent, centToHertz (a libm call per element)
// and dot (one sequential accumulator) within 1.1 times. And the guest side:
// `tslib.scaleInPlace` over 60,000 floats at least 10 times faster than a
// JavaScript `for` loop doing the same in the same runtime.

#include <benchmark/benchmark.h>

#include <bit>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "velmora/plugins/host/guest_session.hpp"
#include "velmora/plugins/simd/kernels.hpp"

// The reference build of the kernels (bench/simd/CMakeLists.txt).
namespace velmora::plugins::simd_reference {
void simd_add_into(std::span<const float> a, std::span<const float> b, std::span<float> dst);
void simd_mul_into(std::span<const float> a, std::span<const float> b, std::span<float> dst);
void simd_scale_into(std::span<const float> src, float k, std::span<float> dst);
void simd_mix_into(std::span<const float> a, std::span<const float> b, float t,
                   std::span<float> dst);
void simd_hertz_to_cent_into(std::span<const float> src, float ref, std::span<float> dst);
void simd_cent_to_hertz_into(std::span<const float> src, float ref, std::span<float> dst);
float simd_dot(std::span<const float> a, std::span<const float> b);
float simd_peak(std::span<const float> src);
}  // namespace velmora::plugins::simd_reference

namespace {

namespace simd = velmora::plugins::simd;
namespace reference = velmora::plugins::simd_reference;
namespace host = velmora::plugins::host;

struct Data {
    std::vector<float> a, b, out;
};

// Hertz-like values, so the conversions take their usual path.
Data make_data(std::size_t n) {
    std::mt19937 rng(43);
    std::uniform_real_distribution<float> hertz(60.0f, 1200.0f);
    Data d{std::vector<float>(n), std::vector<float>(n), std::vector<float>(n)};
    for (std::size_t i = 0; i < n; ++i) {
        d.a[i] = hertz(rng);
        d.b[i] = hertz(rng);
    }
    return d;
}

using Run = std::function<float(Data&)>;

struct Kernel {
    const char* name;
    Run vectorised;
    Run reference;
};

const std::vector<Kernel>& kernels() {
    static const std::vector<Kernel> all = {
        {"add", [](Data& d) { return simd::simd_add_into(d.a, d.b, d.out), d.out[0]; },
         [](Data& d) { return reference::simd_add_into(d.a, d.b, d.out), d.out[0]; }},
        {"mul", [](Data& d) { return simd::simd_mul_into(d.a, d.b, d.out), d.out[0]; },
         [](Data& d) { return reference::simd_mul_into(d.a, d.b, d.out), d.out[0]; }},
        {"scale", [](Data& d) { return simd::simd_scale_into(d.a, 1.5f, d.out), d.out[0]; },
         [](Data& d) { return reference::simd_scale_into(d.a, 1.5f, d.out), d.out[0]; }},
        {"mix", [](Data& d) { return simd::simd_mix_into(d.a, d.b, 0.3f, d.out), d.out[0]; },
         [](Data& d) { return reference::simd_mix_into(d.a, d.b, 0.3f, d.out), d.out[0]; }},
        {"hertzToCent",
         [](Data& d) { return simd::simd_hertz_to_cent_into(d.a, 440.0f, d.out), d.out[0]; },
         [](Data& d) { return reference::simd_hertz_to_cent_into(d.a, 440.0f, d.out), d.out[0]; }},
        {"centToHertz",
         [](Data& d) { return simd::simd_cent_to_hertz_into(d.a, 440.0f, d.out), d.out[0]; },
         [](Data& d) { return reference::simd_cent_to_hertz_into(d.a, 440.0f, d.out), d.out[0]; }},
        {"dot", [](Data& d) { return simd::simd_dot(d.a, d.b); },
         [](Data& d) { return reference::simd_dot(d.a, d.b); }},
        {"peak", [](Data& d) { return simd::simd_peak(d.a); },
         [](Data& d) { return reference::simd_peak(d.a); }},
    };
    return all;
}

// Both builds give the same bits: the outputs and the returned values.
bool identical(const Kernel& kernel, std::size_t n) {
    Data mine = make_data(n);
    Data theirs = make_data(n);
    const float r1 = kernel.vectorised(mine);
    const float r2 = kernel.reference(theirs);
    return std::bit_cast<std::uint32_t>(r1) == std::bit_cast<std::uint32_t>(r2) &&
           std::memcmp(mine.out.data(), theirs.out.data(), n * sizeof(float)) == 0;
}

void run_kernel(benchmark::State& state, const Kernel& kernel, bool vectorised) {
    const auto n = static_cast<std::size_t>(state.range(0));
    if (!identical(kernel, n)) {
        state.SkipWithError("the two builds differ");
        return;
    }
    Data d = make_data(n);
    const Run& run = vectorised ? kernel.vectorised : kernel.reference;
    for (auto _ : state) {
        benchmark::DoNotOptimize(run(d));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(n));
}

// A post-pitch session without a practical budget, holding a 60,000-float
// array and the two ways of scaling it.
host::GuestSession scaling_session() {
    auto session =
        host::GuestSession::open(host::Profile::post_pitch(std::chrono::hours(24)), {{}, "", {}});
    auto made = session->eval(
        "globalThis.x = new Float32Array(60000).fill(1);"
        "globalThis.native = () => { tslib.scaleInPlace(x, 1.0001); };"
        "globalThis.loop = () => { for (let i = 0; i < x.length; ++i) x[i] *= 1.0001; };");
    (void)made;
    return std::move(*session);
}

void run_scaling(benchmark::State& state, const char* function) {
    host::GuestSession session = scaling_session();
    auto fn = session.eval(std::string("globalThis.") + function);
    if (!fn) {
        state.SkipWithError(fn.error().display().c_str());
        return;
    }
    for (auto _ : state) {
        auto done = session.call(*fn, {});
        if (!done) {
            state.SkipWithError(done.error().display().c_str());
            return;
        }
    }
    state.SetItemsProcessed(state.iterations() * 60000);
}

void BM_ScaleInPlaceNative(benchmark::State& state) {
    run_scaling(state, "native");
}
BENCHMARK(BM_ScaleInPlaceNative)->Unit(benchmark::kMicrosecond);

void BM_ScaleInPlaceJsLoop(benchmark::State& state) {
    run_scaling(state, "loop");
}
BENCHMARK(BM_ScaleInPlaceJsLoop)->Unit(benchmark::kMicrosecond);

[[maybe_unused]] const int registered = [] {
    for (const Kernel& kernel : kernels()) {
        for (const bool vectorised : {true, false}) {
            const std::string name =
                std::string("BM_") + kernel.name + (vectorised ? "/vectorised" : "/reference");
            benchmark::RegisterBenchmark(
                name.c_str(),
                [&kernel, vectorised](benchmark::State& s) { run_kernel(s, kernel, vectorised); })
                ->Arg(1000)
                ->Arg(10000)
                ->Arg(100000);
        }
    }
    return 0;
}();

}  // namespace

BENCHMARK_MAIN();
