// Warm requests of the studio's stage chain over a five-minute song on the
// basic test voice (the fixture's two-note phrase repeated to 300 s, 642
// engine rows, 30,000 frames): EnsureStage Stem for one track with every stage
// a cache hit, and the mix over 16 such tracks with every stem and the mix
// itself a hit; against one cached_timed_score of the same song. Targets: the
// stem request within 10 times the timed-score read, the mix within 16 times
// the stem request. Setup renders every track once (cold).

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "quorvantel/studio/engine.hpp"
#include "quorvantel/studio/stages.hpp"
#include "quorvantel/studio/testing/fixture_project.hpp"
#include "velmora/bench/runtime_main.hpp"
#include "velmora/studio/constants.hpp"

namespace {

namespace fx = quorvantel::studio::testing;
namespace qs = quorvantel::studio;
namespace vs = velmora::studio;
using velmora::track::VocalTrackDefinition;

constexpr int kRepeats = 107;  // 107 x 2.8 s = 299.6 s
constexpr int kTracks = 16;

VocalTrackDefinition long_song(const std::string& track_id) {
    return fx::repeated_two_notes_definition(track_id, kRepeats);
}

vs::Request request() {
    vs::Request r;
    r.protocol = std::string(vs::protocol_tag);
    r.request_id = "bench";
    r.job_id = "bench";
    r.revision = 1;
    return r;
}

struct Song {
    fx::FixtureProject project;
    qs::StudioEngine engine;
    std::size_t events = 0;
    qs::EventSink sink;
    quorvantel::progress::CancellationToken cancel;
    vs::Request req = request();
    std::string timing_id;
    quorvantel::score::Score label_score;

    static fx::FixtureProject make_project() {
        fx::FixtureOptions options;
        options.pin_selected_f0 = false;
        for (int i = 1; i <= kTracks; ++i) {
            const std::string id = "voice-" + std::to_string(100 + i).substr(1);
            options.tracks.push_back({id, long_song(id)});
        }
        auto project = fx::FixtureProject::create(std::move(options));
        if (!project) {
            std::fprintf(stderr, "fixture: %s\n", project.error().display().c_str());
            std::abort();
        }
        return std::move(*project);
    }
    static qs::StudioEngine open(const fx::FixtureProject& project) {
        auto store = project.open();
        if (!store) {
            std::abort();
        }
        return qs::StudioEngine(std::move(*store));
    }

    Song() : project(make_project()), engine(open(project)) {
        sink = [this](const vs::Event&) -> std::expected<void, qs::SinkError> {
            ++events;
            return {};
        };
        auto mix = engine.chain().ensure_mix(req, cancel, sink);  // renders every track
        if (!mix) {
            std::fprintf(stderr, "cold mix: %s\n", mix.error().message.c_str());
            std::abort();
        }
        const std::string& first = project.tracks().front().track_id;
        auto timing = engine.chain().ensure_timing(req, first, cancel, sink);
        auto definition = engine.chain().definition(first);
        auto score = definition ? qs::score_for_definition(*definition)
                                : std::expected<quorvantel::score::Score, qs::StudioFailure>();
        if (!timing || !score) {
            std::abort();
        }
        timing_id = *timing;
        label_score = std::move(*score);
    }
};

Song& song() {
    static Song instance;
    return instance;
}

void BM_CachedTimedScore(benchmark::State& state) {
    Song& s = song();
    for (auto _ : state) {
        auto timed = qs::cached_timed_score(s.engine.store(), s.timing_id, s.label_score);
        if (!timed) {
            state.SkipWithError("cached_timed_score failed");
            break;
        }
        benchmark::DoNotOptimize(timed->labels.data());
    }
}
BENCHMARK(BM_CachedTimedScore)->Unit(benchmark::kMillisecond);

void BM_WarmStem(benchmark::State& state) {
    Song& s = song();
    const std::string& track = s.project.tracks().front().track_id;
    for (auto _ : state) {
        auto stem = s.engine.chain().ensure_stem(s.req, track, s.cancel, s.sink);
        if (!stem) {
            state.SkipWithError("ensure_stem failed");
            break;
        }
        benchmark::DoNotOptimize(stem->data());
    }
}
BENCHMARK(BM_WarmStem)->Unit(benchmark::kMillisecond);

void BM_WarmMix(benchmark::State& state) {
    Song& s = song();
    for (auto _ : state) {
        auto mix = s.engine.chain().ensure_mix(s.req, s.cancel, s.sink);
        if (!mix) {
            state.SkipWithError("ensure_mix failed");
            break;
        }
        benchmark::DoNotOptimize(mix->data());
    }
}
BENCHMARK(BM_WarmMix)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    return velmora::bench::run_with_runtime(argc, argv);
}
