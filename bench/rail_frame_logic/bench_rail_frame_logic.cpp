// The voice rail's per-frame logic with 16 channels in use, each cast with
// five plugin parameters: the cast snapshot, the channels in use and the
// first free one, each card's copy and comparison, and the synthesis diff,
// against one copy of the 16 casts. Target: at most 4 times the reference,
// compared in the same run (main.cpp prints the ratio). It runs every frame
// the drawer shows.
#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include <vector>

#include "velmora/json/value.hpp"
#include "velmora/score/document.hpp"
#include "velmora/voice_rail/cast_edits.hpp"
#include "velmora/voice_rail/channel_use.hpp"

namespace {

namespace vr = velmora::voice_rail;

velmora::score::ScoreDocument song() {
    velmora::score::ScoreDocument doc;
    for (std::size_t c = 0; c < doc.casts.size(); ++c) {
        velmora::score::VocalCast& cast = doc.casts[c];
        cast.name = fmt::format("Voice {}", c + 1);
        cast.cast_id = fmt::format("vudazide.placeholder{:02}", c + 1);
        cast.model_path =
            fmt::format("/home/singer/.local/share/velmora/models/PLACEHOLDER{:02}", c + 1);
        for (int k = 0; k < 5; ++k) {
            cast.plugin_parameters["fx.pitch.wobble"][fmt::format("param_{}", k)] =
                velmora::json::Value(0.25 * k);
        }
    }
    return doc;
}

void BM_RailFrameLogic(benchmark::State& st) {
    const velmora::score::ScoreDocument doc = song();
    for (auto _ : st) {
        const std::vector<velmora::score::VocalCast> before = doc.casts;
        const vr::ChannelList used = vr::channels_in_use(doc);
        auto free = vr::first_free_channel(doc);
        benchmark::DoNotOptimize(free);
        bool changed = false;
        for (const std::uint8_t ch : used.view()) {
            const velmora::score::VocalCast card = doc.casts[ch];
            changed = changed || !(card == doc.casts[ch]);
        }
        int differing = 0;
        for (std::size_t i = 0; i < before.size(); ++i) {
            differing += vr::synthesis_differs(before[i], doc.casts[i]) ? 1 : 0;
        }
        benchmark::DoNotOptimize(changed);
        benchmark::DoNotOptimize(differing);
    }
}
BENCHMARK(BM_RailFrameLogic);

void BM_ReferenceCopyCasts(benchmark::State& st) {
    const velmora::score::ScoreDocument doc = song();
    for (auto _ : st) {
        std::vector<velmora::score::VocalCast> copy = doc.casts;
        benchmark::DoNotOptimize(copy);
    }
}
BENCHMARK(BM_ReferenceCopyCasts);

}  // namespace
