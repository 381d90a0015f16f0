// Fetching a 10 MiB out-buffer from a plugin call's context as a JSON byte
// array, against the reference in the same run: building the same
// 10 Mi-element JSON array from a std::vector<std::uint8_t>. Target: at most
// twice the reference.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <utility>
#include <vector>

#include "velmora/im_export/plugin_call/call_rules.hpp"
#include "velmora/im_export/plugin_call/out_buffer.hpp"
#include "velmora/json/value.hpp"

namespace {

namespace plugin_call = velmora::im_export::plugin_call;
namespace json = velmora::json;

// 10,485,760 elements. The script below spells out the same product, so change both together, or
// the size check in the loop fails.
constexpr std::size_t kBytes = 10 * 1024 * 1024;

void BM_FetchOutBuffer(benchmark::State& state) {
    auto session = plugin_call::open_session(plugin_call::Hook::Export, {}, std::chrono::hours(1));
    if (!session) {
        std::abort();
    }
    // Runs once before timing. The array is filled here and the function only returns it, so the
    // loop does not pay for the fill. The values repeat every 256 elements, as in the reference's
    // source.
    auto made = session->eval(
        "const big = new Uint8Array(10 * 1024 * 1024);"
        " for (let i = 0; i < big.length; i++) big[i] = i & 255;"
        " __getOutBuf = () => big;");
    if (!made) {
        std::abort();
    }
    for (auto _ : state) {
        auto bytes = plugin_call::fetch_out_buffer(session->context(), 1, "Uint8Array");
        // The result is tested before its array is read, and a wrong length ends the run with an
        // error instead of reporting a time for less work.
        if (!bytes || bytes->as_array()->size() != kBytes) {
            state.SkipWithError("fetch failed");
            break;
        }
        benchmark::DoNotOptimize(bytes->as_array()->data());
    }
}
BENCHMARK(BM_FetchOutBuffer)->Unit(benchmark::kMillisecond);

void BM_ReferenceJsonArrayFromVector(benchmark::State& state) {
    std::vector<std::uint8_t> source(kBytes);
    for (std::size_t i = 0; i < kBytes; ++i) {
        source[i] = static_cast<std::uint8_t>(i & 255);
    }
    for (auto _ : state) {
        json::Array out;
        // Reserving up front keeps reallocation out of the reference, which makes it a stricter
        // yardstick.
        out.reserve(source.size());
        for (const std::uint8_t byte : source) {
            out.emplace_back(byte);
        }
        json::Value value(std::move(out));
        benchmark::DoNotOptimize(value.as_array()->data());
    }
}
BENCHMARK(BM_ReferenceJsonArrayFromVector)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
