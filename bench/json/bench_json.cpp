// Parsing and compact writing of a 5 MB document of mixed objects, arrays,
// strings and floats, against nlohmann::json on the same text.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <nlohmann/json.hpp>
#include <random>
#include <string>

#include "velmora/json/parse.hpp"
#include "velmora/json/write.hpp"

namespace {

using velmora::json::Array;
using velmora::json::Object;
using velmora::json::Value;

// All four benchmarks work on one text, built on first use and kept for the process, so each
// parser and each writer is measured on the same content. Parsing reads the text anew in every
// iteration, while writing serialises a tree parsed once before the loop. Throughput is reported
// against the length of this text in every case. Rows are added in batches of 1000 until the
// compact form reaches 5,000,000 bytes, so the final size can exceed that by up to one batch.
const std::string& document() {
    static const std::string text = [] {
        // A fixed seed makes the generated text repeat from run to run with the same standard
        // library.
        std::mt19937_64 rng(42);
        std::uniform_real_distribution<double> hz(80.0, 900.0);
        // The mix makes both sides handle multi-byte UTF-8 as well as quotes, backslashes and
        // tabs, which must be escaped in JSON.
        const char* lyrics[] = {"la", "xin ch\xc3\xa0o", "m\xe1\xbb\x99t \"hai\" ba", "a\\b\tc",
                                "long lyric text for a phrase"};
        Array rows;
        std::string out;
        while (out.size() < 5'000'000) {
            for (int i = 0; i < 1000; ++i) {
                Array f0;
                for (int k = 0; k < 12; ++k) {
                    f0.push_back(Value(hz(rng)));
                }
                Object row{
                    {"phoneId", Value("p" + std::to_string(rows.size()))},
                    {"lyric", Value(lyrics[rng() % 5])},
                    {"start100ns", Value(static_cast<std::int64_t>(rng() % 1'000'000'000))},
                    {"weight", Value(static_cast<double>(static_cast<float>(hz(rng) / 1000.0)))},
                    {"f0", Value(std::move(f0))},
                    {"flags", Value(Object{{"breath", Value(rng() % 2 == 0)},
                                           {"note", Value()},
                                           {"tags", Value(Array{Value("a"), Value("vi")})}})},
                };
                rows.push_back(Value(std::move(row)));
            }
            // rows is passed without a move because later batches extend it and rows.size()
            // numbers the next phoneId.
            out = velmora::json::to_compact(Value(Object{{"rows", Value(rows)}}));
        }
        return out;
    }();
    return text;
}

void BM_ParseVelmora(benchmark::State& state) {
    const std::string& text = document();
    for (auto _ : state) {
        auto v = velmora::json::parse(text);
        benchmark::DoNotOptimize(v);
    }
    // Total bytes are iterations times text length, from which the library derives bytes per
    // second.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_ParseNlohmann(benchmark::State& state) {
    const std::string& text = document();
    for (auto _ : state) {
        auto v = nlohmann::json::parse(text);
        benchmark::DoNotOptimize(v);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_WriteVelmora(benchmark::State& state) {
    // Parsed outside the loop, so only serialisation is timed.
    const Value v = *velmora::json::parse(document());
    for (auto _ : state) {
        std::string out = velmora::json::to_compact(v);
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * document().size()));
}

void BM_WriteNlohmann(benchmark::State& state) {
    const nlohmann::json v = nlohmann::json::parse(document());
    for (auto _ : state) {
        std::string out = v.dump();
        benchmark::DoNotOptimize(out);
    }
    // nlohmann::json sorts object keys and may format numbers differently, so its output need not
    // match the source text byte for byte. Counting the source length keeps both writers on one
    // scale.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * document().size()));
}

BENCHMARK(BM_ParseVelmora)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseNlohmann)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteVelmora)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteNlohmann)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
