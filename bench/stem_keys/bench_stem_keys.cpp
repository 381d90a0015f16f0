// The editor's stem keys of 16 voices, each a three-minute song on the basic
// test voice (the fixture's two-note phrase repeated to 182 s), every track's
// timing and predicted F0 rendered in setup: a cold call, with the project's
// voice-file digests dropped before each run so the voice folder is hashed
// again, against a warm call over the cached digests, and the two side by
// side with their ratio. Target: the warm call within a tenth of the cold
// one.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "quorvantel/studio/engine.hpp"
#include "quorvantel/studio/stem_cache_keys.hpp"
#include "quorvantel/studio/testing/fixture_project.hpp"
#include "velmora/studio/constants.hpp"

namespace {

namespace fx = quorvantel::studio::testing;
namespace qs = quorvantel::studio;
namespace vs = velmora::studio;

constexpr int kRepeats = 65;  // 65 x 2.8 s = 182 s
constexpr int kTracks = 16;

struct Songs {
    fx::FixtureProject project;
    std::vector<std::string> tracks;

    static fx::FixtureProject make_project() {
        fx::FixtureOptions options;
        options.pin_selected_f0 = false;
        for (int i = 1; i <= kTracks; ++i) {
            const std::string id = "voice-" + std::to_string(100 + i).substr(1);
            options.tracks.push_back({id, fx::repeated_two_notes_definition(id, kRepeats)});
        }
        auto project = fx::FixtureProject::create(std::move(options));
        if (!project) {
            std::fprintf(stderr, "fixture: %s\n", project.error().display().c_str());
            std::abort();
        }
        return std::move(*project);
    }

    Songs() : project(make_project()) {
        auto store = project.open();
        if (!store) {
            std::abort();
        }
        qs::StudioEngine engine(std::move(*store));
        vs::Request request;
        request.protocol = std::string(vs::protocol_tag);
        request.request_id = "bench";
        request.job_id = "bench";
        request.revision = 1;
        const quorvantel::progress::CancellationToken cancel;
        const qs::EventSink sink = [](const vs::Event&) -> std::expected<void, qs::SinkError> {
            return {};
        };
        for (const fx::FixtureTrack& track : project.tracks()) {
            tracks.push_back(track.track_id);
            auto selected =
                engine.chain().ensure_selected_f0(request, track.track_id, cancel, sink);
            if (!selected) {
                std::fprintf(stderr, "render: %s\n", selected.error().message.c_str());
                std::abort();
            }
        }
        if (keys().size() != tracks.size()) {
            std::fprintf(stderr, "not every track has a key\n");
            std::abort();
        }
    }

    qs::StemCacheKeys keys() const {
        auto keys = qs::current_stem_cache_keys(project.project_path(), tracks);
        if (!keys) {
            std::fprintf(stderr, "stem keys: %s\n", keys.error().message.c_str());
            std::abort();
        }
        return std::move(*keys);
    }

    void drop_digests() const {
        auto store = project.open();
        if (!store || !store->connection().execute("DELETE FROM singer_file_hash")) {
            std::abort();
        }
    }
};

Songs& songs() {
    static Songs instance;
    return instance;
}

void BM_StemKeysCold(benchmark::State& state) {
    Songs& s = songs();
    for (auto _ : state) {
        state.PauseTiming();
        s.drop_digests();
        state.ResumeTiming();
        benchmark::DoNotOptimize(s.keys());
    }
}
BENCHMARK(BM_StemKeysCold)->Unit(benchmark::kMillisecond);

void BM_StemKeysWarm(benchmark::State& state) {
    Songs& s = songs();
    for (auto _ : state) {
        benchmark::DoNotOptimize(s.keys());
    }
}
BENCHMARK(BM_StemKeysWarm)->Unit(benchmark::kMillisecond);

// The two side by side: each iteration a cold call, then a warm one; the
// counters give their mean times and the ratio the target is on.
void BM_StemKeysWarmPerCold(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    Songs& s = songs();
    Clock::duration cold{};
    Clock::duration warm{};
    for (auto _ : state) {
        state.PauseTiming();
        s.drop_digests();
        state.ResumeTiming();
        const auto start = Clock::now();
        benchmark::DoNotOptimize(s.keys());
        const auto middle = Clock::now();
        benchmark::DoNotOptimize(s.keys());
        cold += middle - start;
        warm += Clock::now() - middle;
    }
    const auto ms = [&](Clock::duration total) {
        return std::chrono::duration<double, std::milli>(total).count() /
               static_cast<double>(state.iterations());
    };
    state.counters["cold_ms"] = ms(cold);
    state.counters["warm_ms"] = ms(warm);
    state.counters["warm_per_cold"] = ms(warm) / ms(cold);
}
BENCHMARK(BM_StemKeysWarmPerCold)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
