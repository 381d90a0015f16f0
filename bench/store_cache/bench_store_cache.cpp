// Render-cache float arrays and the engine-score key, each against the plain
// work it wraps: a 24 000 x 100 mel stored and decoded through an in-memory
// store against ZSTD_compress and ZSTD_decompress of the same bytes at level
// 3 (goal: within 1.3x), and the engine-score key of a definition with a
// 5000-phone plan against nlohmann::json's dump of the same plan and BLAKE3
// of the text (goal: at least as fast). BM_StoreMelOverhead runs the stored
// round trip and the plain zstd one alternately and reports the first's time
// over the second's as the counter "ratio". bench_snapshot_save.cpp holds
// the save's snapshot writes (stage, commit, checkpoint) of a 16-voice song.
#include <benchmark/benchmark.h>
#include <zstd.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "velmora/base/hash.hpp"
#include "velmora/language/json_form.hpp"
#include "velmora/store/project_store.hpp"
#include "velmora/track/language_keys.hpp"

namespace {

using velmora::store::ProjectStore;

constexpr std::size_t kFrames = 24'000;
constexpr std::size_t kBins = 100;

const std::vector<float>& mel() {
    static const std::vector<float> values = [] {
        std::vector<float> v(kFrames * kBins);
        for (std::size_t f = 0; f < kFrames; ++f) {
            for (std::size_t b = 0; b < kBins; ++b) {
                v[f * kBins + b] = -11.0f +
                                   6.0f * std::sin(0.013f * static_cast<float>(f) +
                                                   0.21f * static_cast<float>(b)) +
                                   0.001f * static_cast<float>((f * 31 + b * 17) % 97);
            }
        }
        return v;
    }();
    return values;
}

// The mel stored as a cache row and decoded back.
bool store_round_trip(const ProjectStore& store) {
    const std::vector<std::uint64_t> shape{kFrames, kBins};
    auto put =
        store.put_f32_cache("voice-1", "mel", "mel:bench", "bench", false, "()", shape, mel());
    if (!put) {
        return false;
    }
    auto back = store.decode_f32_cache(put->artifact_id);
    benchmark::DoNotOptimize(back);
    return back && back->size() == mel().size();
}

void BM_StoreMel(benchmark::State& state) {
    auto store = ProjectStore::open_in_memory();
    if (!store) {
        state.SkipWithError("cannot open the store");
        return;
    }
    benchmark::DoNotOptimize(mel().data());
    for (auto _ : state) {
        if (!store_round_trip(*store)) {
            state.SkipWithError("the store round trip failed");
            return;
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * mel().size() * 4));
}

// ZSTD_compress and ZSTD_decompress of the mel's bytes at level 3.
bool plain_zstd_round_trip() {
    const std::vector<float>& values = mel();
    const std::size_t bytes = values.size() * 4;
    std::vector<char> frame(ZSTD_compressBound(bytes));
    const std::size_t n = ZSTD_compress(frame.data(), frame.size(), values.data(), bytes, 3);
    std::vector<float> back(values.size());
    const std::size_t m = ZSTD_decompress(back.data(), bytes, frame.data(), n);
    benchmark::DoNotOptimize(back);
    return !ZSTD_isError(n) && m == bytes;
}

void BM_PlainZstdMel(benchmark::State& state) {
    for (auto _ : state) {
        if (!plain_zstd_round_trip()) {
            state.SkipWithError("zstd failed");
            return;
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * mel().size() * 4));
}

void BM_StoreMelOverhead(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    auto store = ProjectStore::open_in_memory();
    if (!store) {
        state.SkipWithError("cannot open the store");
        return;
    }
    Clock::duration reference{};
    Clock::duration measured{};
    for (auto _ : state) {
        const auto t0 = Clock::now();
        if (!plain_zstd_round_trip()) {
            state.SkipWithError("zstd failed");
            return;
        }
        const auto t1 = Clock::now();
        if (!store_round_trip(*store)) {
            state.SkipWithError("the store round trip failed");
            return;
        }
        const auto t2 = Clock::now();
        reference += t1 - t0;
        measured += t2 - t1;
    }
    state.counters["ratio"] = std::chrono::duration<double>(measured).count() /
                              std::chrono::duration<double>(reference).count();
}

// The codec alone, without the store.
void BM_CodecMel(benchmark::State& state) {
    for (auto _ : state) {
        auto frame = velmora::store::encode_f32_zstd(mel());
        auto back = velmora::store::decode_f32_zstd(*frame);
        benchmark::DoNotOptimize(back);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * mel().size() * 4));
}

// The shared fixture's phones repeated to 5000, each with its own id.
const velmora::language::PhonePlan& big_plan() {
    static const velmora::language::PhonePlan plan = [] {
        std::FILE* f = std::fopen(VELMORA_LANGUAGE_TEST_DATA_DIR "/plan.json", "rb");
        std::string text;
        if (f != nullptr) {
            char buf[4096];
            std::size_t n = 0;
            while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) {
                text.append(buf, n);
            }
            std::fclose(f);
        }
        auto read = velmora::language::from_json_text<velmora::language::PhonePlan>(text);
        if (!read || read->phones.empty()) {
            std::fprintf(stderr, "cannot read the shared plan fixture\n");
            std::abort();
        }
        velmora::language::PhonePlan p = *read;
        const auto seed = p.phones;
        p.phones.clear();
        for (std::size_t i = 0; i < 5000; ++i) {
            auto phone = seed[i % seed.size()];
            phone.id = "p" + std::to_string(i);
            phone.weight = 0.25 + 0.5 * static_cast<double>(i % 7) / 7.0;
            p.phones.push_back(std::move(phone));
        }
        return p;
    }();
    return plan;
}

void BM_EngineScoreKey(benchmark::State& state) {
    const velmora::language::PhonePlan& plan = big_plan();
    const std::vector<std::string> fallbacks{"en"};
    const velmora::track::LanguageStageInputs inputs{
        .language_module_id = "velmora.vi",
        .language_module_version = "1.0.0",
        .language_module_hash = std::string_view("0123456789abcdef"),
        .language = "vi",
        .language_fallbacks = fallbacks,
        .authored_track = nullptr,
        .plugin_parameters = nullptr,
        .phone_plan = &plan,
        .timing_edits = {},
    };
    for (auto _ : state) {
        std::string key = velmora::track::engine_score_cache_key(inputs);
        benchmark::DoNotOptimize(key);
    }
}

void BM_NlohmannDumpAndHash(benchmark::State& state) {
    const nlohmann::json plan =
        nlohmann::json::parse(velmora::language::to_compact_json(big_plan()));
    for (auto _ : state) {
        const std::string text = plan.dump();
        std::string digest = velmora::base::blake3_hex(text);
        benchmark::DoNotOptimize(digest);
    }
}

BENCHMARK(BM_StoreMel)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CodecMel)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainZstdMel)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StoreMelOverhead)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EngineScoreKey)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_NlohmannDumpAndHash)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
