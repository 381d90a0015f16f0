// The studio's mix over 16 tracks of the three-minute song on the realistic
// test voice (one per channel, each moved along the scale by its own number
// of steps so that every track is work of its own; no pinned F0), in
// process: cold (every stage of every track rendered), warm with nothing
// changed, and after one note of one track changed (its definition
// committed anew, the project revision raised). Reported per row, wall and
// process CPU time of the three, and the ratios warm / cold and
// one-track-changed / cold. Targets: warm / cold at most 0.05,
// one-track-changed / cold at most 0.15. Rows: the studio's default worker
// count and one thread, as each definition's `threads`.

#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <time.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "quorvantel/studio/engine.hpp"
#include "quorvantel/studio/testing/fixture_project.hpp"
#include "velmora/bench/runtime_main.hpp"
#include "velmora/studio/constants.hpp"
#include "velmora/track/definition.hpp"

namespace {

namespace fx = quorvantel::studio::testing;
namespace qs = quorvantel::studio;
namespace vs = velmora::studio;
using Clock = std::chrono::steady_clock;

constexpr int kTracks = 16;
// The note changed in the first track: its vowel becomes "o" (the stage keys
// follow the phone plan, so the plan and the engine score change together).
constexpr std::string_view kChangedNote = "n10";
constexpr std::string_view kChangedVowel = "o";

vs::Request request(std::uint64_t revision) {
    vs::Request r;
    r.protocol = std::string(vs::protocol_tag);
    r.request_id = "bench";
    r.job_id = "bench";
    r.revision = revision;
    return r;
}

double process_cpu_s() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

[[noreturn]] void fail(const char* what, const std::string& message) {
    std::fprintf(stderr, "%s: %s\n", what, message.c_str());
    std::abort();
}

fx::FixtureProject make_project(std::uint64_t threads) {
    fx::FixtureOptions options;
    options.pin_selected_f0 = false;
    for (int i = 1; i <= kTracks; ++i) {
        const std::string id = "voice-" + std::to_string(100 + i).substr(1);
        // Notes of its own (moved -8 to 7 steps along the scale), so that
        // no track is served another's model runs from the run memo.
        auto definition =
            fx::three_minute_definition(id, fx::realistic_voice(), i - 1 - kTracks / 2);
        definition.threads = threads;
        options.tracks.push_back({id, std::move(definition)});
    }
    auto project = fx::FixtureProject::create(std::move(options));
    if (!project) {
        fail("fixture", project.error().display());
    }
    return std::move(*project);
}

// Sings kChangedNote of the first track on another vowel, commits its
// definition anew and raises the project revision; answers the new one.
std::uint64_t change_one_note(const fx::FixtureProject& project, const qs::StudioEngine& engine) {
    const velmora::store::ProjectStore& store = engine.store();
    const std::string& id = project.tracks().front().track_id;
    velmora::track::VocalTrackDefinition definition = project.tracks().front().definition;
    std::string vowel_id;
    for (auto& phone : definition.phone_plan->phones) {
        if (phone.owner_id == kChangedNote && phone.role == velmora::language::PhoneRole::Anchor) {
            phone.phone = std::string(kChangedVowel);
            vowel_id = phone.id;
        }
    }
    for (auto& row : definition.engine_score->rows) {
        if (row.source_phone_id == vowel_id) {
            row.phoneme = std::string(kChangedVowel);
            row.contexts.p[3] = std::string(kChangedVowel);
        }
    }
    auto ron = definition.to_ron_pretty();
    if (!ron) {
        fail("definition", ron.error().to_string());
    }
    auto previous = store.track_definition(id);
    if (!previous) {
        fail("read definition", previous.error().display());
    }
    if (auto put = store.put_track_definition(id, previous->revision + 1, *ron); !put) {
        fail("put definition", put.error().display());
    }
    auto revision = store.revision();
    if (!revision) {
        fail("revision", revision.error().display());
    }
    const std::uint64_t next = *revision + 1;
    if (auto set = store.set_metadata("project_revision", std::to_string(next)); !set) {
        fail("raise revision", set.error().display());
    }
    return next;
}

struct Timed {
    double wall_s = 0.0;
    double cpu_s = 0.0;
};

Timed mix(qs::StudioEngine& engine, const vs::Request& req) {
    quorvantel::progress::CancellationToken cancel;
    const qs::EventSink sink = [](const vs::Event&) -> std::expected<void, qs::SinkError> {
        return {};
    };
    const double cpu = process_cpu_s();
    const Clock::time_point start = Clock::now();
    auto mixed = engine.chain().ensure_mix(req, cancel, sink);
    const Timed timed{std::chrono::duration<double>(Clock::now() - start).count(),
                      process_cpu_s() - cpu};
    if (!mixed) {
        fail("mix", mixed.error().message);
    }
    benchmark::DoNotOptimize(mixed->data());
    return timed;
}

void BM_StudioRerender(benchmark::State& state) {
    const auto threads = static_cast<std::uint64_t>(state.range(0));
    Timed cold, warm, changed;
    for (auto _ : state) {
        const fx::FixtureProject project = make_project(threads);
        auto store = project.open();
        if (!store) {
            fail("open", store.error().display());
        }
        qs::StudioEngine engine(std::move(*store));
        auto revision = engine.store().revision();
        const std::uint64_t first = revision ? *revision : 0;
        const Timed c = mix(engine, request(first));
        std::fprintf(stderr, "threads %llu: cold %.2f s (cpu %.2f s)\n",
                     static_cast<unsigned long long>(threads), c.wall_s, c.cpu_s);
        const Timed w = mix(engine, request(first));
        const std::uint64_t next = change_one_note(project, engine);
        const Timed o = mix(engine, request(next));
        std::fprintf(stderr, "threads %llu: warm %.3f s, one track changed %.2f s\n",
                     static_cast<unsigned long long>(threads), w.wall_s, o.wall_s);
        cold.wall_s += c.wall_s;
        cold.cpu_s += c.cpu_s;
        warm.wall_s += w.wall_s;
        warm.cpu_s += w.cpu_s;
        changed.wall_s += o.wall_s;
        changed.cpu_s += o.cpu_s;
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["threads"] = static_cast<double>(threads);
    state.counters["cold_s"] = cold.wall_s / n;
    state.counters["cold_cpu_s"] = cold.cpu_s / n;
    state.counters["warm_s"] = warm.wall_s / n;
    state.counters["warm_cpu_s"] = warm.cpu_s / n;
    state.counters["changed_s"] = changed.wall_s / n;
    state.counters["changed_cpu_s"] = changed.cpu_s / n;
    state.counters["warm_ratio"] = warm.wall_s / cold.wall_s;
    state.counters["changed_ratio"] = changed.wall_s / cold.wall_s;
    state.counters["warm_cpu_ratio"] = warm.cpu_s / cold.cpu_s;
    state.counters["changed_cpu_ratio"] = changed.cpu_s / cold.cpu_s;
}

void thread_rows(benchmark::internal::Benchmark* b) {
    b->ArgName("threads");
    b->Arg(velmora::track::default_workers());
    if (velmora::track::default_workers() != 1) {
        b->Arg(1);
    }
}
BENCHMARK(BM_StudioRerender)
    ->Apply(thread_rows)
    ->Iterations(1)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
    return velmora::bench::run_with_runtime(argc, argv);
}
