// The editor's stem keys of 16 voices, each the fixture's three-minute song
// on a copy of the realistic test voice (about 34 MB of model files, a small
// real voice folder), every track's timing and predicted F0 rendered in
// setup. The tracks share eight singers, two tracks each, each singer its own
// folder, as in a project with several singers. A cold call, with the
// project's voice-file digests dropped before each run, hashes every singer's
// folder once; a warm call reads the cached digests. Rows: the cold call, the
// warm one, and the two side by side with their ratio. Target: the warm call
// within a tenth of the cold one.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "quorvantel/studio/engine.hpp"
#include "quorvantel/studio/stem_cache_keys.hpp"
#include "quorvantel/studio/testing/fixture_project.hpp"
#include "velmora/bench/runtime_main.hpp"
#include "velmora/studio/constants.hpp"

namespace {

namespace fs = std::filesystem;
namespace fx = quorvantel::studio::testing;
namespace qs = quorvantel::studio;
namespace vs = velmora::studio;
using Clock = std::chrono::steady_clock;

constexpr int kTracks = 16;
constexpr int kSingers = 8;

// The singers' folders, copies of the realistic voice in a fresh temporary
// folder that goes with the object.
struct Singers {
    fs::path root;
    std::vector<fs::path> folders;

    Singers() {
        std::string pattern = (fs::temp_directory_path() / "bench-stem-keys-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) {
            std::abort();
        }
        root = pattern;
        for (int i = 1; i <= kSingers; ++i) {
            fs::path folder = root / ("singer-" + std::to_string(i));
            std::error_code ec;
            fs::copy(fx::realistic_voice(), folder, fs::copy_options::recursive, ec);
            if (ec) {
                std::fprintf(stderr, "copy voice: %s\n", ec.message().c_str());
                std::abort();
            }
            folders.push_back(std::move(folder));
        }
    }
    Singers(const Singers&) = delete;
    Singers& operator=(const Singers&) = delete;
    ~Singers() {
        std::error_code ec;
        fs::remove_all(root, ec);
    }
};

struct Songs {
    Clock::time_point start = Clock::now();
    Singers singers;
    fx::FixtureProject project;
    std::vector<std::string> tracks;

    static fx::FixtureProject make_project(const Singers& singers) {
        fx::FixtureOptions options;
        options.pin_selected_f0 = false;
        for (int i = 0; i < kTracks; ++i) {
            const std::string id = "voice-" + std::to_string(101 + i).substr(1);
            const fs::path& voice = singers.folders[static_cast<std::size_t>(i % kSingers)];
            options.tracks.push_back({id, fx::three_minute_definition(id, voice)});
        }
        auto project = fx::FixtureProject::create(std::move(options));
        if (!project) {
            std::fprintf(stderr, "fixture: %s\n", project.error().display().c_str());
            std::abort();
        }
        return std::move(*project);
    }

    Songs() : project(make_project(singers)) {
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
        std::fprintf(stderr, "setup (voice copies, render): %.1f s\n",
                     std::chrono::duration<double>(Clock::now() - start).count());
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

int main(int argc, char** argv) {
    return velmora::bench::run_with_runtime(argc, argv);
}
