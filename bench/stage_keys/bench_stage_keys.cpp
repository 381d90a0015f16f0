// The two digests of the studio's stage keys against one-shot BLAKE3 over the
// same bytes, measured in the same run: hash_parts over the parts of a stem
// key (the ten definition and chain parts), and f32_values_key over a
// 30,000-frame F0 curve (five minutes at 10 ms). Target: at most 1.2 times
// the one-shot digest.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "velmora/base/hash.hpp"
#include "velmora/stage_keys/stage_keys.hpp"

namespace {

namespace sk = velmora::stage_keys;

const std::string kKey(64, 'a');

// The parts of a stem key for a definition with a runtime named.
const std::vector<std::string_view>& stem_parts() {
    static const std::vector<std::string_view> parts{
        "stem",        "0.1.0-beta.1", "unsplit_engine_rows_v2_exact_frame_ticks",
        "8",           "cpu",          "private_authored_note_rows_v7_post_slur_owner_boundary",
        "onnxruntime", "1.24.1",       kKey,
        kKey,          kKey,           kKey};
    return parts;
}

std::string joined_with_nul(const std::vector<std::string_view>& parts) {
    std::string bytes;
    for (std::string_view part : parts) {
        bytes += part;
        bytes += '\0';
    }
    return bytes;
}

std::vector<float> curve() {
    std::vector<float> values(30000);
    for (std::size_t i = 0; i < values.size(); ++i) {
        values[i] = i % 50 < 10 ? 0.0F : 220.0F + 30.0F * std::sin(static_cast<float>(i) * 0.01F);
    }
    return values;
}

void BM_hash_parts_stem(benchmark::State& state) {
    const auto& parts = stem_parts();
    for (auto _ : state) {
        benchmark::DoNotOptimize(sk::hash_parts(parts));
    }
}
BENCHMARK(BM_hash_parts_stem);

void BM_one_shot_stem_bytes(benchmark::State& state) {
    const std::string bytes = joined_with_nul(stem_parts());
    for (auto _ : state) {
        benchmark::DoNotOptimize(velmora::base::blake3_hex(bytes));
    }
}
BENCHMARK(BM_one_shot_stem_bytes);

void BM_f32_values_key_30000(benchmark::State& state) {
    const std::vector<float> values = curve();
    for (auto _ : state) {
        benchmark::DoNotOptimize(sk::f32_values_key(values));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * values.size() * 4));
}
BENCHMARK(BM_f32_values_key_30000);

void BM_one_shot_curve_bytes(benchmark::State& state) {
    const std::vector<float> values = curve();
    std::string bytes("selected_f0\0", 12);
    bytes.resize(12 + values.size() * 4);
    std::memcpy(bytes.data() + 12, values.data(), values.size() * 4);
    for (auto _ : state) {
        benchmark::DoNotOptimize(velmora::base::blake3_hex(bytes));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * values.size() * 4));
}
BENCHMARK(BM_one_shot_curve_bytes);

}  // namespace

BENCHMARK_MAIN();
