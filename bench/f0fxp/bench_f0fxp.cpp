// Reading a large preset: 50 layers of 200 parameters each (numbers of the
// three kinds, texts, booleans, and nested arrays and objects), half of the
// packages in the catalogue with a control per parameter. F0FxPreset::parse (RON reading and
// validation) should take no longer than json::parse of the same record as
// pretty JSON text. ParseVsJson runs both in one loop, each freeing its result
// in its own time, and reports the preset time over the JSON time as the
// counter "ratio" (1 or below meets the goal), and the same for the thread's
// processor time as "cpu_ratio".
//
// The floors: SkipPreset reads the RON text building nothing (lexing and the
// grammar alone); CopyPreset and CopyJson copy and free the two finished
// records, the allocation and map-insertion work either parser must do;
// ValidatePreset checks the read preset against the catalogue.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <time.h>

#include "velmora/f0fxp/catalog.hpp"
#include "velmora/f0fxp/preset.hpp"
#include "velmora/json/parse.hpp"
#include "velmora/json/write.hpp"
#include "velmora/ron/reader.hpp"

namespace {

namespace f0fxp = velmora::f0fxp;
namespace json = velmora::json;
using velmora::plugin::PluginControl;
using velmora::plugin::PluginControlType;

constexpr int kLayers = 50;
constexpr int kParameters = 200;

struct Fixture {
    f0fxp::F0FxPreset preset;
    f0fxp::F0FxCatalog catalog;
    std::string ron;
    std::string json;
};

const Fixture& fixture() {
    static const Fixture f = [] {
        Fixture out;
        for (int l = 0; l < kLayers; ++l) {
            const std::string id = "velmora.fx.layer" + std::to_string(l);
            out.preset.layers.push_back({id, l % 3 != 0});
            auto& values = out.preset.parameters[id];
            // Even layers are in the catalogue and checked parameter by
            // parameter; odd ones are not, and hold the nested values.
            const bool known = l % 2 == 0;
            for (int p = 0; p < kParameters; ++p) {
                const std::string key = "param_" + std::to_string(p);
                PluginControl control;
                control.key = key;
                switch (p % 5) {
                    case 0:
                        values[key] = static_cast<std::uint64_t>(p);
                        control.control_type = PluginControlType::Integer;
                        break;
                    case 1:
                        values[key] = -0.125 * p;
                        control.control_type = PluginControlType::Number;
                        break;
                    case 2:
                        values[key] = std::int64_t{-p};
                        control.control_type = PluginControlType::Integer;
                        break;
                    case 3:
                        values[key] = "shape " + std::to_string(p);
                        control.control_type = PluginControlType::String;
                        break;
                    default:
                        if (known) {
                            values[key] = p % 2 == 0;
                            control.control_type = PluginControlType::Boolean;
                        } else {
                            values[key] = json::Object{
                                {"points", json::Array{0.5, 1, json::Array{2.25, -3}}},
                                {"curve", json::Object{{"kind", "ease"}, {"on", true}}}};
                        }
                        break;
                }
                if (known) {
                    out.catalog.insert_control(id, control);
                }
            }
        }
        auto text = out.preset.to_ron_string();
        if (!text) {
            std::fprintf(stderr, "%s\n", text.error().display().c_str());
            std::abort();
        }
        out.ron = std::move(*text);

        json::Array layers;
        for (const auto& layer : out.preset.layers) {
            layers.push_back(
                json::Object{{"package_id", layer.package_id}, {"enabled", layer.enabled}});
        }
        json::Object parameters;
        for (const auto& [id, values] : out.preset.parameters) {
            json::Object entry;
            for (const auto& [key, value] : values) {
                entry.emplace(key, value);
            }
            parameters.emplace(id, std::move(entry));
        }
        out.json = json::to_pretty(json::Object{{"schema", out.preset.schema},
                                                {"layers", std::move(layers)},
                                                {"parameters", std::move(parameters)}});
        return out;
    }();
    return f;
}

void BM_ParsePreset(benchmark::State& state) {
    const Fixture& f = fixture();
    for (auto _ : state) {
        auto preset = f0fxp::F0FxPreset::parse(f.ron, f.catalog);
        if (!preset) {
            state.SkipWithError(preset.error().display().c_str());
            return;
        }
        benchmark::DoNotOptimize(preset);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.ron.size()));
}
BENCHMARK(BM_ParsePreset)->Unit(benchmark::kMillisecond);

void BM_ParseJson(benchmark::State& state) {
    const Fixture& f = fixture();
    for (auto _ : state) {
        auto value = json::parse(f.json);
        benchmark::DoNotOptimize(value);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.json.size()));
}
BENCHMARK(BM_ParseJson)->Unit(benchmark::kMillisecond);

// The calling thread's processor time: what a loaded machine disturbs least.
double thread_cpu_seconds() {
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

void BM_ParseVsJson(benchmark::State& state) {
    const Fixture& f = fixture();
    using Clock = std::chrono::steady_clock;
    Clock::duration preset_time{};
    Clock::duration json_time{};
    double preset_cpu = 0.0;
    double json_cpu = 0.0;
    // Each side frees what it built within its own time: freed memory leaves
    // the allocator work to do (merging the freed chunks) that the next large
    // request pays, and that would charge one side's frees to the other.
    for (auto _ : state) {
        const auto t0 = Clock::now();
        const double c0 = thread_cpu_seconds();
        {
            auto preset = f0fxp::F0FxPreset::parse(f.ron, f.catalog);
            benchmark::DoNotOptimize(preset);
        }
        const auto t1 = Clock::now();
        const double c1 = thread_cpu_seconds();
        {
            auto value = json::parse(f.json);
            benchmark::DoNotOptimize(value);
        }
        const auto t2 = Clock::now();
        preset_cpu += c1 - c0;
        json_cpu += thread_cpu_seconds() - c1;
        preset_time += t1 - t0;
        json_time += t2 - t1;
    }
    state.counters["cpu_ratio"] = preset_cpu / json_cpu;
    state.counters["ratio"] = std::chrono::duration<double>(preset_time).count() /
                              std::chrono::duration<double>(json_time).count();
}
BENCHMARK(BM_ParseVsJson)->Unit(benchmark::kMillisecond);

void BM_SkipPreset(benchmark::State& state) {
    const Fixture& f = fixture();
    for (auto _ : state) {
        auto read = velmora::ron::read_document(
            f.ron, [](velmora::ron::Reader& r) { return r.skip_value(); });
        benchmark::DoNotOptimize(read);
    }
}
BENCHMARK(BM_SkipPreset)->Unit(benchmark::kMillisecond);

void BM_CopyPreset(benchmark::State& state) {
    const Fixture& f = fixture();
    for (auto _ : state) {
        f0fxp::F0FxPreset copy = f.preset;
        benchmark::DoNotOptimize(copy);
    }
}
BENCHMARK(BM_CopyPreset)->Unit(benchmark::kMillisecond);

void BM_CopyJson(benchmark::State& state) {
    const Fixture& f = fixture();
    const auto parsed = json::parse(f.json);
    if (!parsed) {
        state.SkipWithError("the JSON text does not parse");
        return;
    }
    for (auto _ : state) {
        json::Value copy = *parsed;
        benchmark::DoNotOptimize(copy);
    }
}
BENCHMARK(BM_CopyJson)->Unit(benchmark::kMillisecond);

void BM_ValidatePreset(benchmark::State& state) {
    const Fixture& f = fixture();
    for (auto _ : state) {
        auto valid = f.preset.validate(f.catalog);
        benchmark::DoNotOptimize(valid);
    }
}
BENCHMARK(BM_ValidatePreset)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
