// The voice rail's portrait lookups: 16 steady-state portrait_asset calls, one
// per card, over the built-in 17-model catalogue (casts named by cast id and
// model path, as installed voices are), against 16 lookups in an
// unordered_map of shared images under an uncontended mutex with a copy of
// each key. Target: at most 3 times the reference, compared in the same run
// (main.cpp prints the ratio). The rail makes these calls every frame.
#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "velmora/image/rgba_image.hpp"
#include "velmora/voice_rail/portrait_asset.hpp"

namespace {

constexpr int kCards = 16;

struct Cast {
    std::string cast_id;
    std::string model_path;
};

std::vector<Cast> casts() {
    std::vector<Cast> out;
    for (int i = 1; i <= kCards; ++i) {
        out.push_back(
            {fmt::format("vudazide.placeholder{:02}", i),
             fmt::format("/home/singer/.local/share/velmora/models/PLACEHOLDER{:02}", i)});
    }
    return out;
}

void BM_PortraitLookups(benchmark::State& st) {
    const std::vector<Cast> cards = casts();
    for (const Cast& c : cards) {
        (void)velmora::voice_rail::portrait_asset(c.cast_id, c.model_path);
    }
    for (auto _ : st) {
        for (const Cast& c : cards) {
            auto asset = velmora::voice_rail::portrait_asset(c.cast_id, c.model_path);
            benchmark::DoNotOptimize(asset);
        }
    }
}
BENCHMARK(BM_PortraitLookups);

void BM_ReferenceLockedMapLookups(benchmark::State& st) {
    std::vector<std::string> keys;
    std::unordered_map<std::string, std::shared_ptr<const velmora::image::RgbaImage>> map;
    for (int i = 1; i <= kCards; ++i) {
        keys.push_back(fmt::format("PLACEHOLDER{:02}", i));
        map.emplace(keys.back(), std::make_shared<const velmora::image::RgbaImage>());
    }
    std::mutex mutex;
    for (auto _ : st) {
        for (const std::string& k : keys) {
            std::string key = k;
            std::shared_ptr<const velmora::image::RgbaImage> image;
            {
                const std::lock_guard lock(mutex);
                const auto it = map.find(key);
                if (it != map.end()) {
                    image = it->second;
                }
            }
            benchmark::DoNotOptimize(key);
            benchmark::DoNotOptimize(image);
        }
    }
}
BENCHMARK(BM_ReferenceLockedMapLookups);

}  // namespace
