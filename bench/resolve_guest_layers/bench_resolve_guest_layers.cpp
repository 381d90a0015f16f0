// One resolve_guest_layers call with 20 post-pitch packages installed (the
// registry is read anew on every call) against one trivial guest run over a
// 30,000-frame F0 (five minutes). Target: the call within the run's time.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "velmora/workers/jobs/guest_post_pitch.hpp"

namespace {

namespace fs = std::filesystem;
namespace jobs = velmora::workers::jobs;
using velmora::plugins::host::GuestLayer;

// Both benchmarks share one Setup, built on first use, which fills a temporary folder with plugin
// packages, points VELMORA_PORTABLE_DIR at it and prepares matching phone times, rows, labels and
// F0. The first benchmark times the resolve call alone. The second resolves once outside its loop,
// keeps a single layer and times run_post_pitch on it. setup() has to come before any resolve,
// because it creates the packages and sets the variable.
constexpr int kPackages = 20;
constexpr std::uint64_t kFrames = 30'000;
constexpr std::int64_t kPhone100ns = 5'000'000;  // 0.5 s: 600 phones

// Parent folders are made first because ofstream does not create them. The temporary stream closes
// at the end of the statement, so the text is flushed before the function returns.
void write(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

struct Setup {
    fs::path data;
    velmora::track::VocalTrackDefinition definition;
    std::vector<jobs::PhoneTime> times;
    std::vector<velmora::language::EngineRow> rows;
    std::vector<std::string> labels;
    std::vector<float> f0;

    Setup() {
        // mkdtemp replaces the X characters in place, so this must be a writable array.
        char folder[] = "/tmp/bench-guest-layers-XXXXXX";
        if (mkdtemp(folder) == nullptr) {
            std::abort();
        }
        data = folder;
        for (int i = 0; i < kPackages; ++i) {
            // Zero-padded ids run from fx.bench00 to fx.bench19; the same id names the folder and
            // appears in both the manifest and the script.
            const std::string id = fmt::format("fx.bench{:02}", i);
            write(data / "plugins" / id / "plugin.toml",
                  fmt::format("id = \"{0}\"\nversion = \"1.0.0\"\nname = \"{0}\"\nrole = "
                              "\"hook\"\nstage = \"post_pitch\"\nenabled_by_default = true\n",
                              id));
            write(data / "plugins" / id / "plugin.iife.js",
                  fmt::format("plugin({{id: \"{0}\", version: \"1.0.0\", name: \"{0}\", "
                              "postPitch(ctx, params) {{ return {{}}; }}}});\n",
                              id));
        }
        if (setenv("VELMORA_PORTABLE_DIR", data.c_str(), 1) != 0) {
            std::abort();
        }
        // One frame is 100,000 units of 100 ns (10 ms), so 30,000 frames make 3,000,000,000 units,
        // and dividing by 5,000,000 gives 600 phones. The product exceeds 32 bits, hence the
        // 64-bit cast.
        const std::int64_t phones = static_cast<std::int64_t>(kFrames) * 100'000 / kPhone100ns;
        for (std::int64_t p = 0; p < phones; ++p) {
            // Each phone ends where the next begins; times, rows and labels grow together, so one
            // index means the same phone in all three.
            times.emplace_back(p * kPhone100ns, (p + 1) * kPhone100ns);
            velmora::language::EngineRow row;
            row.phoneme = "a";
            row.midi = 69;
            row.note_id = fmt::format("n{}", p);
            rows.push_back(std::move(row));
            labels.emplace_back("x^a");
        }
        f0.assign(kFrames, 440.0F);
    }
    ~Setup() {
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ec;
        fs::remove_all(data, ec);
    }
    // A copy would own the same folder and delete it while the other still used it.
    Setup(const Setup&) = delete;
    Setup& operator=(const Setup&) = delete;
};

Setup& setup() {
    static Setup instance;
    return instance;
}

void BM_ResolveGuestLayers(benchmark::State& state) {
    Setup& s = setup();
    for (auto _ : state) {
        const std::vector<GuestLayer> layers = jobs::resolve_guest_layers(s.definition);
        // A short list would make the call look cheaper than it is, so the run is reported as an
        // error instead.
        if (layers.size() != kPackages) {
            state.SkipWithError("not every package resolved");
            break;
        }
        benchmark::DoNotOptimize(layers.data());
    }
}
BENCHMARK(BM_ResolveGuestLayers)->Unit(benchmark::kMillisecond);

void BM_TrivialGuestRun(benchmark::State& state) {
    Setup& s = setup();
    const std::vector<GuestLayer> all = jobs::resolve_guest_layers(s.definition);
    if (all.empty()) {
        state.SkipWithError("no layer");
        return;
    }
    const std::vector<GuestLayer> one(all.begin(), all.begin() + 1);
    const auto context = jobs::build_guest_context(s.times, s.rows, s.labels, kFrames);
    if (!context) {
        state.SkipWithError("no context");
        return;
    }
    // The run works on a copy made once before timing, so the shared F0 stays untouched.
    std::vector<float> f0 = s.f0;
    for (auto _ : state) {
        auto ran = velmora::plugins::host::run_post_pitch(one, context->view(), f0);
        if (!ran) {
            state.SkipWithError(ran.error().c_str());
            break;
        }
        benchmark::DoNotOptimize(f0.data());
    }
}
BENCHMARK(BM_TrivialGuestRun)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
