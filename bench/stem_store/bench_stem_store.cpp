// Storing the stem of a ten-minute track (48 kHz mono) through the store, as
// the studio's stem stage does (validation, FLAC encoding, the audio id, the
// row), with the FLAC encoder on one thread (the reference) and on eight; and
// the whole cold stem of a ten-minute track on the basic test voice (the
// studio's EnsureStage Stem request over a fresh project: timing, pitch, mel,
// vocoder and storing the stem) on the same two encoder settings. The program
// checks that one and eight threads store streams that decode to the same
// samples, both for the store alone and for the studio's stems, and fails
// otherwise.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "quorvantel/studio/engine.hpp"
#include "quorvantel/studio/testing/fixture_project.hpp"
#include "velmora/bench/run_times_reporter.hpp"
#include "velmora/bench/runtime_main.hpp"
#include "velmora/store/audio.hpp"
#include "velmora/store/project_store.hpp"
#include "velmora/studio/constants.hpp"

namespace {

namespace fx = quorvantel::studio::testing;
namespace qs = quorvantel::studio;
namespace vs = velmora::studio;
using velmora::store::AudioRole;
using velmora::store::ProjectStore;

constexpr std::uint32_t kRate = 48000;
constexpr std::size_t kFrames = std::size_t{600} * kRate;

// A voice-like signal: a few harmonics with a slow vibrato and a little noise.
const std::vector<float>& stem() {
    static const std::vector<float> samples = [] {
        std::mt19937 random(7);
        std::normal_distribution<float> noise(0.0f, 0.01f);
        std::vector<float> out(kFrames);
        double phase = 0.0;
        for (std::size_t i = 0; i < kFrames; ++i) {
            const double t = static_cast<double>(i) / kRate;
            const double f0 = 220.0 * (1.0 + 0.01 * std::sin(2 * M_PI * 5.5 * t));
            phase += 2 * M_PI * f0 / kRate;
            const double v =
                0.3 * std::sin(phase) + 0.15 * std::sin(2 * phase) + 0.07 * std::sin(3 * phase);
            out[i] = static_cast<float>(v) + noise(random);
        }
        return out;
    }();
    return samples;
}

ProjectStore memory_store() {
    auto store = ProjectStore::open_in_memory();
    if (!store) {
        std::abort();
    }
    return std::move(*store);
}

// The stem stored on `threads` encoder threads, read back.
std::vector<float> stored_and_loaded(ProjectStore& store, std::uint32_t threads) {
    velmora::store::set_flac_encoder_threads(threads);
    auto id = store.put_audio("voice-1", AudioRole::Stem, kRate, 1,
                              "stem on " + std::to_string(threads), stem());
    velmora::store::set_flac_encoder_threads(0);
    if (!id) {
        std::fprintf(stderr, "storing failed: %s\n", id.error().display().c_str());
        std::exit(1);
    }
    auto track = store.audio(*id);
    if (!track) {
        std::fprintf(stderr, "loading failed: %s\n", track.error().display().c_str());
        std::exit(1);
    }
    return std::move(track->samples);
}

void BM_StoreStem(benchmark::State& state) {
    const auto threads = static_cast<std::uint32_t>(state.range(0));
    stem();
    velmora::store::set_flac_encoder_threads(threads);
    for (auto _ : state) {
        state.PauseTiming();
        auto store = std::make_unique<ProjectStore>(memory_store());
        state.ResumeTiming();
        auto id = store->put_audio("voice-1", AudioRole::Stem, kRate, 1, "stem key", stem());
        if (!id) {
            state.SkipWithError(id.error().display().c_str());
            break;
        }
        benchmark::DoNotOptimize(id);
        state.PauseTiming();
        store.reset();
        state.ResumeTiming();
    }
    velmora::store::set_flac_encoder_threads(0);
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kFrames));
}

BENCHMARK(BM_StoreStem)
    ->Arg(1)
    ->Arg(8)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(8);

// The encoder alone, on the same samples: what more threads can speed up.
// The rest of storing (the checks, the sample conversion, the audio id and
// the row's insert) runs on the calling thread either way.
void BM_EncodeFlac(benchmark::State& state) {
    const auto threads = static_cast<std::uint32_t>(state.range(0));
    stem();
    velmora::store::set_flac_encoder_threads(threads);
    for (auto _ : state) {
        auto flac = velmora::store::encode_flac(stem(), kRate, 1);
        if (!flac) {
            state.SkipWithError(flac.error().display().c_str());
            break;
        }
        benchmark::DoNotOptimize(flac->data());
    }
    velmora::store::set_flac_encoder_threads(0);
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kFrames));
}

BENCHMARK(BM_EncodeFlac)
    ->Arg(1)
    ->Arg(8)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(8);

// A fresh project holding one ten-minute track on the basic test voice
// (214 x 2.8 s = 599.2 s) and a fresh engine over it, with nothing rendered:
// the track's EnsureStage Stem request runs every stage cold.
constexpr int kColdRepeats = 214;
constexpr int kColdIterations = 3;

struct ColdProject {
    fx::FixtureProject project;
    qs::StudioEngine engine;
    vs::Request request;

    static std::unique_ptr<ColdProject> create() {
        fx::FixtureOptions options;
        options.pin_selected_f0 = false;
        options.tracks.push_back(
            {"voice-1", fx::repeated_two_notes_definition("voice-1", kColdRepeats)});
        auto project = fx::FixtureProject::create(std::move(options));
        if (!project) {
            std::fprintf(stderr, "fixture: %s\n", project.error().display().c_str());
            std::exit(1);
        }
        auto store = project->open();
        if (!store) {
            std::fprintf(stderr, "opening the fixture: %s\n", store.error().display().c_str());
            std::exit(1);
        }
        auto revision = store->revision();
        if (!revision) {
            std::fprintf(stderr, "project revision: %s\n", revision.error().display().c_str());
            std::exit(1);
        }
        vs::Request request;
        request.protocol = std::string(vs::protocol_tag);
        request.request_id = "bench";
        request.job_id = "bench";
        request.revision = *revision;
        request.kind = vs::RequestKind::EnsureStage{"voice-1", vs::Stage::Stem};
        return std::unique_ptr<ColdProject>(new ColdProject{
            std::move(*project), qs::StudioEngine(std::move(*store)), std::move(request)});
    }

    // The request served: the stem's audio id from its closing event.
    std::expected<std::string, std::string> stem() {
        std::optional<std::string> completed;
        const qs::EventSink sink =
            [&](const vs::Event& event) -> std::expected<void, qs::SinkError> {
            if (const auto* done = event.kind.get_if<vs::EventKind::Completed>()) {
                completed = done->artifact_id;
            }
            return {};
        };
        const quorvantel::progress::CancellationToken cancel;
        if (auto handled = engine.handle(request, cancel, sink); !handled) {
            return std::unexpected(handled.error().message);
        }
        if (!completed) {
            return std::unexpected("the request completed without an artifact");
        }
        return *completed;
    }
};

// The decoded samples of the last stem each row stored, by encoder threads,
// compared once every row has run.
std::map<std::uint32_t, std::vector<float>>& cold_stems() {
    static std::map<std::uint32_t, std::vector<float>> stems;
    return stems;
}

void BM_ColdStudioStem(benchmark::State& state) {
    const auto threads = static_cast<std::uint32_t>(state.range(0));
    // Every iteration's project is made before timing starts.
    std::vector<std::unique_ptr<ColdProject>> projects;
    for (benchmark::IterationCount i = 0; i < state.max_iterations; ++i) {
        projects.push_back(ColdProject::create());
    }
    velmora::store::set_flac_encoder_threads(threads);
    std::size_t next = 0;
    std::string last_id;
    for (auto _ : state) {
        auto id = projects[next++]->stem();
        if (!id) {
            state.SkipWithError(id.error().c_str());
            break;
        }
        last_id = std::move(*id);
    }
    velmora::store::set_flac_encoder_threads(0);
    if (next == 0 || last_id.empty()) {
        return;
    }
    auto track = projects[next - 1]->engine.store().audio(last_id);
    if (!track) {
        state.SkipWithError(track.error().display().c_str());
        return;
    }
    cold_stems()[threads] = std::move(track->samples);
}

BENCHMARK(BM_ColdStudioStem)
    ->Arg(1)
    ->Arg(8)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(kColdIterations);

// The studio's stems on one and on eight encoder threads decode to the same
// samples; false when they differ. Says so, or that a row did not run.
bool cold_stems_match() {
    const auto& stems = cold_stems();
    const auto one = stems.find(1);
    const auto eight = stems.find(8);
    if (one == stems.end() || eight == stems.end()) {
        std::printf("cold studio stems: not compared (a row did not run)\n");
        return true;
    }
    if (one->second.empty() || one->second != eight->second) {
        std::fprintf(stderr, "the cold studio stems on one and on eight threads differ\n");
        return false;
    }
    std::printf("cold studio stems on one and on eight encoder threads: identical (%zu)\n",
                one->second.size());
    return true;
}

// The ratios the goal is stated in, and what bounds them, after the table.
void print_ratios(const velmora::bench::RunTimesReporter& reporter) {
    const double cold_one = reporter.time("BM_ColdStudioStem/1");
    const double cold_eight = reporter.time("BM_ColdStudioStem/8");
    if (cold_one > 0 && cold_eight > 0) {
        std::printf(
            "cold studio stem: one encoder thread / eight: %.2f on %u hardware threads (goal: at "
            "least 3)\n",
            cold_one / cold_eight, std::thread::hardware_concurrency());
    }
    const double one = reporter.time("BM_StoreStem/1");
    const double eight = reporter.time("BM_StoreStem/8");
    if (one > 0 && eight > 0) {
        std::printf("storing the stem: one encoder thread / eight: %.2f\n", one / eight);
    }
    if (one > 0 && cold_one > 0 && one < cold_one) {
        const double share = one / cold_one;
        std::printf(
            "storing the stem is %.0f %% of a cold studio stem on one thread (%.0f of %.0f ms), "
            "so even storing that took no time would make the cold stem about %.2fx faster at "
            "most\n",
            100.0 * share, one, cold_one, 1.0 / (1.0 - share));
    }
    const double encode_one = reporter.time("BM_EncodeFlac/1");
    const double encode_eight = reporter.time("BM_EncodeFlac/8");
    if (one > 0 && encode_one > 0 && encode_eight > 0) {
        // Storing on eight threads takes about the rest of storing plus the
        // encoder on eight (rows measured apart, so only about).
        const double rest = std::max(one - encode_one, 0.0);
        std::printf(
            "encoder alone: one thread / eight %.2f; storing outside the encoder takes %.0f ms "
            "of %.0f ms on one thread, so storing on eight threads would be about %.2fx "
            "faster\n",
            encode_one / encode_eight, rest, one, one / (rest + encode_eight));
    }
}

}  // namespace

int main(int argc, char** argv) {
    velmora::bench::use_build_runtime();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    {
        ProjectStore store = memory_store();
        const std::vector<float> one = stored_and_loaded(store, 1);
        const std::vector<float> eight = stored_and_loaded(store, 8);
        if (one.size() != kFrames || one != eight) {
            std::fprintf(stderr, "the stems stored on one and on eight threads differ\n");
            return 1;
        }
        std::printf("decoded samples on one and on eight encoder threads: identical (%zu)\n",
                    one.size());
    }
    velmora::bench::RunTimesReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const bool matched = cold_stems_match();
    print_ratios(reporter);
    benchmark::Shutdown();
    return matched ? 0 : 1;
}
